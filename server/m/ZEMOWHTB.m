ZEMOWHTB ;WHMR - remote procedure table
 ;;1.0
 ; One line per procedure under TABLE: name^tag^routine^result kind^parameters^"diag" for a
 ; diagnostic procedure, which exists only where WHMR_DIAGNOSTICS is 1 in the environment^
 ; the key a caller must hold (ZEMOWHDU), empty for none.
 ; Result kind: text (RESULT holds the reply) or lines (RESULT(1..n) hold it).
 ; Parameters: one description per parameter, in order, "," separated, empty for none, "*" for any
 ; number of any kind without limits (diagnostic procedures only). A description is
 ;   kind:maximum:name                           int, int64, chr, txt
 ;   list:maximum:most items:longest key:name    list
 ; maximum: the longest text the parameter takes, in bytes of UTF-8 (for a list: of each
 ; value; for chr: always 1, one character); longest key: of each item's subscript text.
 ; The dispatcher refuses a parameter over its limits before any code of the procedure runs,
 ; so that no procedure sees more text than it can use: each maximum is what the procedure
 ; really takes (an entry number is a canonical number of at most 20 characters, a text
 ; filed at most 200, age groups at most 151 groups of 3-digit ages).
 ; The dispatcher calls only entry points listed here, and only for a caller who holds the
 ; procedure's key and the keys RIGHTS names for the parameters given.
 ;
 ; ZEMOWH LIMITS offers the limits to clients, one line per parameter of each procedure:
 ;   procedure^parameter number^kind^maximum^most items^longest key^name
 ; (most items and longest key empty but for a list). A procedure without parameters, and a
 ; diagnostic one, have no lines.
 quit
 ;
 ; Returns the table line of a procedure name, or "" when it is unknown.
LOOKUP(name) ;
 new i,line
 for i=1:1 set line=$piece($text(TABLE+i),";;",2) quit:line=""  quit:$piece(line,"^")=name
 if $piece(line,"^",6)="diag",$ztrnlnm("WHMR_DIAGNOSTICS")'=1 quit ""
 quit line
 ;
 ; Reads the parameters of table line into P(1..n)=kind^maximum^most items^longest key^name
 ; and returns n; returns -1 for a procedure that takes any ("*").
PARAMS(line,P) ;
 new i,n,s,desc
 kill P
 set desc=$piece(line,"^",5)
 if desc="*" quit -1
 set n=$select(desc="":0,1:$length(desc,","))
 for i=1:1:n set s=$piece(desc,",",i) do
 . if $piece(s,":")="list" set P(i)=$translate($piece(s,":",1,4),":","^")_"^"_$piece(s,":",5) quit
 . set P(i)=$translate($piece(s,":",1,2),":","^")_"^^^"_$piece(s,":",3)
 quit n
 ;
 ; ZEMOWH LIMITS: the limits of every procedure's parameters (format at the head).
LIMITS(RESULT) ;
 new i,j,line,n,name,np,P
 kill RESULT
 set n=0
 for i=1:1 set line=$piece($text(TABLE+i),";;",2) quit:line=""  do
 . set name=$piece(line,"^")
 . if $piece(line,"^",6)="diag" quit
 . if $$LOOKUP(name)="" quit
 . set np=$$PARAMS(line,.P)
 . for j=1:1:np set n=n+1,RESULT(n)=name_"^"_j_"^"_$piece(P(j),"^",1,4)_"^"_$piece(P(j),"^",5)
 quit
 ;
 ; Returns the key the call in progress of procedure name needs for its parameters beyond the
 ; procedure's own, or "". v(i) is the value of parameter i, list(i) the name of list i.
 ; A line under RIGHTS: procedure^list parameter^its subscript text^value^key^a parameter^
 ; its value (a number). The list pieces are empty for a right on the parameter alone; the
 ; last two when the right holds for every call.
RIGHT(name,v,list) ;
 new err,i,j,key,line,n,node,subs
 set key=""
 for i=1:1 set line=$piece($text(RIGHTS+i),";;",2) quit:line=""  do  quit:key'=""
 . if $piece(line,"^")'=name quit
 . set j=$piece(line,"^",6) if j'="",+$get(v(j))'=+$piece(line,"^",7) quit
 . if $piece(line,"^",2)="" set key=$piece(line,"^",5) quit
 . set node=$get(list($piece(line,"^",2))) if node="" quit
 . set n=$$PARSE^ZEMOWHDI($piece(line,"^",3),.subs,.err) if n<1 quit
 . for j=1:1:n set node=$name(@node@(subs(j)))
 . if $get(@node)=$piece(line,"^",4) set key=$piece(line,"^",5)
 quit key
 ;
 ; Rights on parameters: the register report saves a snapshot when its criterion BWA is 1;
 ; a definition's save-logic field (.02) set to 1 makes it a shared, saved definition; pages
 ; of the patient file (2) are a patient-level list.
RIGHTS ;
 ;;ZEMOWHRP GETRPT^2^"BWA"^1^WH MANAGER^1^3
 ;;ZEMOWHRP PREPRPT^2^"BWA"^1^WH MANAGER^1^3
 ;;ZEMOWHR3 FILETMP^2^.02^1^WH MANAGER^^
 ;;ZEMOWHRP SRCLIST^^^^WH REPORTS^1^2
 ;;
 ;
TABLE ;
 ;;ZEMOWHRP LISTRPTS^LISTRPTS^ZEMOWHRP^lines^^^
 ;;ZEMOWHRP LISTRPDS^LISTRPDS^ZEMOWHRP^lines^int:6:report type number^^
 ;;ZEMOWHRP GETRPT^GETRPT^ZEMOWHRP^lines^int64:6:report type number,list:1207:10000:60:criteria,txt:1:page-length flag^^WH REPORTS
 ;;ZEMOWHRP PREPRPT^PREPRPT^ZEMOWHRP^text^int64:6:report type number,list:1207:10000:60:criteria,txt:1:page-length flag^^WH REPORTS
 ;;ZEMOWHRP VALAGERG^VALAGERG^ZEMOWHRP^text^txt:1207:age groups^^
 ;;ZEMOWHRP VALNUMRG^VALNUMRG^ZEMOWHRP^text^txt:45:numeric range^^
 ;;ZEMOWHRP VALTXTRG^VALTXTRG^ZEMOWHRP^text^txt:200:text range^^
 ;;ZEMOWHRP CHKRANGE^CHKRANGE^ZEMOWHRP^text^chr:1:kind of range,txt:1207:range^^
 ;;ZEMOWHRP SNAPLIST^SNAPLIST^ZEMOWHRP^lines^txt:200:start text,int:2:direction,int:4:count^^
 ;;ZEMOWHRP SRCLIST^SRCLIST^ZEMOWHRP^lines^txt:20:file number,txt:200:start text,int:2:direction,int:4:count^^
 ;;ZEMOWHR3 CREATMP^CREATMP^ZEMOWHR3^text^int:11:user number,txt:1:report type code^^
 ;;ZEMOWHR3 DELTMP^DELTMP^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHR3 FILETMP^FILETMP^ZEMOWHR3^text^txt:20:entry number,list:200:6:10:field values^^
 ;;ZEMOWHR3 UPDTTMP^UPDTTMP^ZEMOWHR3^text^int:11:user number,txt:20:entry number,txt:200:item identifier,chr:1:category,list:200:10000:10:values^^
 ;;ZEMOWHR3 DELTYPE^DELTYPE^ZEMOWHR3^text^txt:20:entry number,txt:200:item identifier,chr:1:category^^
 ;;ZEMOWHR3 GRITEMS^GRITEMS^ZEMOWHR3^lines^txt:1:category,txt:1:report type code^^
 ;;ZEMOWHR3 SPITEMS^SPITEMS^ZEMOWHR3^lines^txt:20:entry number,chr:1:category^^
 ;;ZEMOWHR3 GSORTFLD^GSORTFLD^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHR3 GRSCDATA^GRSCDATA^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHR3 GETVALFT^GETVALFT^ZEMOWHR3^lines^txt:20:entry number,txt:200:item identifier,chr:1:category^^
 ;;ZEMOWHR3 PICKDEF^PICKDEF^ZEMOWHR3^text^int:11:user number,txt:20:entry number^^
 ;;ZEMOWHR3 SAVEPT^SAVEPT^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHR3 RESTSP^RESTSP^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHR3 DROPSP^DROPSP^ZEMOWHR3^text^txt:20:entry number^^
 ;;ZEMOWHFM LISTER^LISTER^ZEMOWHFM^lines^txt:20:file number,txt:200:fields,txt:6:number,txt:500:screen,txt:200:lookup text^^
 ;;ZEMOWH LIMITS^LIMITS^ZEMOWHTB^lines^^^
 ;;ZEMOWH ECHO^ECHO^ZEMOWHDI^lines^*^diag^
 ;;ZEMOWH SPIN^SPIN^ZEMOWHBZ^text^int:6:seconds^diag^
 ;;
