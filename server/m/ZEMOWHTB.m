ZEMOWHTB ;WHMR - remote procedure table
 ;;1.0
 ; One line per procedure under TABLE: name^tag^routine^result kind^parameters
 ; (text: RESULT holds the reply; lines: RESULT(1..n) hold it; parameters: the kinds the
 ; procedure takes, in order, "," separated, empty for none, "*" for any^"diag" for a
 ; diagnostic procedure, which exists only where WHMR_DIAGNOSTICS is 1 in the environment).
 ; The dispatcher calls only entry points listed here.
 quit
 ;
 ; Returns the table line of a procedure name, or "" when it is unknown.
LOOKUP(name) ;
 new i,line
 for i=1:1 set line=$piece($text(TABLE+i),";;",2) quit:line=""  quit:$piece(line,"^")=name
 if $piece(line,"^",6)="diag",$ztrnlnm("WHMR_DIAGNOSTICS")'=1 quit ""
 quit line
 ;
TABLE ;
 ;;ZEMOWHRP LISTRPTS^LISTRPTS^ZEMOWHRP^lines^
 ;;ZEMOWHRP LISTRPDS^LISTRPDS^ZEMOWHRP^lines^int
 ;;ZEMOWHRP GETRPT^GETRPT^ZEMOWHRP^lines^int64,list,txt
 ;;ZEMOWHRP PREPRPT^PREPRPT^ZEMOWHRP^text^int64,list,txt
 ;;ZEMOWHRP VALAGERG^VALAGERG^ZEMOWHRP^text^txt
 ;;ZEMOWHRP VALNUMRG^VALNUMRG^ZEMOWHRP^text^txt
 ;;ZEMOWHRP VALTXTRG^VALTXTRG^ZEMOWHRP^text^txt
 ;;ZEMOWHRP SNAPLIST^SNAPLIST^ZEMOWHRP^lines^txt,int,int
 ;;ZEMOWHRP SRCLIST^SRCLIST^ZEMOWHRP^lines^txt,txt,int,int
 ;;ZEMOWHR3 CREATMP^CREATMP^ZEMOWHR3^text^int,txt
 ;;ZEMOWHR3 DELTMP^DELTMP^ZEMOWHR3^text^txt
 ;;ZEMOWHR3 FILETMP^FILETMP^ZEMOWHR3^text^txt,list
 ;;ZEMOWHR3 UPDTTMP^UPDTTMP^ZEMOWHR3^text^int,txt,txt,chr,list
 ;;ZEMOWHR3 DELTYPE^DELTYPE^ZEMOWHR3^text^txt,txt,chr
 ;;ZEMOWHR3 GRITEMS^GRITEMS^ZEMOWHR3^lines^txt,txt
 ;;ZEMOWHR3 SPITEMS^SPITEMS^ZEMOWHR3^lines^txt,chr
 ;;ZEMOWHR3 GSORTFLD^GSORTFLD^ZEMOWHR3^text^txt
 ;;ZEMOWHR3 GRSCDATA^GRSCDATA^ZEMOWHR3^text^txt
 ;;ZEMOWHR3 GETVALFT^GETVALFT^ZEMOWHR3^lines^txt,txt,chr
 ;;ZEMOWHR3 PICKDEF^PICKDEF^ZEMOWHR3^text^int,txt
 ;;ZEMOWHR3 SAVEPT^SAVEPT^ZEMOWHR3^text^txt
 ;;ZEMOWHR3 RESTSP^RESTSP^ZEMOWHR3^text^txt
 ;;ZEMOWHR3 DROPSP^DROPSP^ZEMOWHR3^text^txt
 ;;ZEMOWHFM LISTER^LISTER^ZEMOWHFM^lines^txt,txt,txt,txt,txt
 ;;ZEMOWH ECHO^ECHO^ZEMOWHDI^lines^*^diag
 ;;ZEMOWH SPIN^SPIN^ZEMOWHBZ^text^int^diag
 ;;
