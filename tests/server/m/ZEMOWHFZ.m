ZEMOWHFZ ;WHMR - harness of the grammar fuzzer of the M parsers (scripts/fuzz)
 ;;1.0
 ; Reads one case a line from standard input: "K " and subscript text for the subscript
 ; parser, "S " and a screen for the lister's screen parser. A case passes when the parser
 ; accepts or refuses it without an M error of its own, a subscript text it accepts reads
 ; back the same after it is written again, an accepted screen evaluates over sample zero
 ; nodes without an error, and nothing was run or changed (the canary and the evil node).
 ; Writes "cases N accepted A refused R failed F" and the first failures.
 quit
 ;
 ; Runs every case of standard input.
LOOP ;
 new line,zfz
 set ^ZEMOWHFZ("canary")=1 kill ^ZEMOWHFZ("evil")
 set zfz("n")=0,zfz("ok")=0,zfz("no")=0,zfz("bad")=0
 for  read line quit:$zeof  do ONE(line)
 write "cases ",zfz("n")," accepted ",zfz("ok")," refused ",zfz("no")," failed ",zfz("bad"),!
 quit
 ;
 ; Runs one case and counts it.
ONE(line) ;
 new kind,text,why
 set kind=$extract(line),text=$extract(line,3,$length(line)),zfz("n")=zfz("n")+1
 set why=$select(kind="K":$$KEY(text),kind="S":$$SCREEN(text),1:"unknown kind")
 if why="",$get(^ZEMOWHFZ("canary"))'=1!$data(^ZEMOWHFZ("evil")) set why="client text ran"
 if why="" quit
 set zfz("bad")=zfz("bad")+1
 if zfz("bad")'>20 write "FAIL ",why,": ",$extract(line,1,200),!
 set ^ZEMOWHFZ("canary")=1 kill ^ZEMOWHFZ("evil")
 quit
 ;
 ; The subscript parser on text: "" when it passes, else the fault.
KEY(text) ;
 new again,d,err,i,n,n2,subs,subs2,zfzerr
 set zfzerr=""
 new $etrap
 set $etrap="set zfzerr=$zstatus,$ecode="""" zgoto "_$zlevel_":TRAPPED^ZEMOWHFZ"
 set n=$$PARSE^ZEMOWHDI(text,.subs,.err)
 if n<0 set zfz("no")=zfz("no")+1 quit $select(err="":"refused without a reason",1:"")
 set again=""
 ; A subscript is written back as a number only when it is one; + on a long digit string
 ; overflows, so long ones are quoted (the parser takes no number over 20 characters).
 for i=1:1:n set again=again_$select(i>1:",",1:"")_$select($length(subs(i))>20:$$QUOTE(subs(i)),subs(i)=+subs(i):subs(i),1:$$QUOTE(subs(i)))
 set n2=$$PARSE^ZEMOWHDI(again,.subs2,.err)
 if n2'=n quit "written again, it reads as "_n2_" subscripts, not "_n
 set d=0 for i=1:1:n if subs(i)'=subs2(i) set d=i quit
 if d quit "written again, subscript "_d_" differs"
 set zfz("ok")=zfz("ok")+1
 quit ""
 ;
 ; The screen parser on text, and the accepted program on sample zero nodes.
SCREEN(text) ;
 new i,prog,zero,zfzerr,zwhd
 set zfzerr=""
 new $etrap
 set $etrap="set zfzerr=$select($ecode["",UZEMOWHREFUSE,"":""refused"",1:$zstatus),$ecode="""" zgoto "_$zlevel_":TRAPPED^ZEMOWHFZ"
 do SCREEN^ZEMOWHFM(text,.prog)
 for zero="","A^B^C","1^0^^9000001^2","-1.5^""x""^0" set i=$$EVAL^ZEMOWHFM(.prog,zero)
 set zfz("ok")=zfz("ok")+1
 quit ""
 ;
 ; Reached by the traps of KEY and SCREEN at their level: a refusal passes, an error fails.
TRAPPED ;
 if zfzerr="refused" set zfz("no")=zfz("no")+1 quit ""
 quit "M error "_zfzerr
 ;
 ; Returns s as a quoted string, inner quotes doubled.
QUOTE(s) ;
 quit """"_$$REPLACE(s)_""""
 ;
 ; Returns s with each quote doubled.
REPLACE(s) ;
 new i,out
 set out=""
 for i=1:1:$length(s,"""") set out=out_$select(i>1:"""""",1:"")_$piece(s,"""",i)
 quit out
 ;
 ; Marks that client text ran: no parser may ever reach it.
EVIL() ;
 set ^ZEMOWHFZ("evil")=1
 quit 1
