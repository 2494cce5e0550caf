ZEMOWHFM ;WHMR - FileMan-style lister with a screen evaluated without executing client text
 ;;1.0
 ; The client sends its screen as M code. It is never executed: SCREEN parses the subset
 ;   I expr[,expr...]   expr: operand {"=" literal | "!" operand}, evaluated left to right
 ;   operand: $P(^(0),U,n) | (expr)     literal: number | "quoted string"
 ; into a small postfix program that EVAL runs over an entry's zero node. Any other text is
 ; refused with an error that names the fault.
 quit
 ;
 ; ZEMOWHFM LISTER: lines "ien^field 1^field 2..." (external values) of file, in "B" order;
 ; fields ";"-separated field numbers; number "*" (all) or the most lines; screen an M screen
 ; of the subset above or ""; lookup, when not empty, keeps entries whose .01 begins with it.
 ; Only the files, fields and screened pieces of SERVES are served, and no more lines than
 ; the file's cap: a call asking for more is refused, never cut short.
LISTER(RESULT,file,fields,number,screen,lookup) ;
 new err,i,line,prog
 kill RESULT
 set file=$get(file),fields=$get(fields),number=$get(number),screen=$get(screen),lookup=$get(lookup)
 if '$$KNOWN(file) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADFILE")_" "_file) quit
 set line=$$SERVED(+file),err=""
 if line="" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOTSERVED")_" "_+file) quit
 if $piece(line,"^",4)'="",'$$HASKEY^ZEMOWHDU($get(DUZ),$piece(line,"^",4)) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOKEY")_" "_$piece(line,"^",4)_".") quit
 if fields'="" for i=1:1:$length(fields,";") if $$DD(+file,$piece(fields,";",i))'="",'$find(";"_$piece(line,"^",2)_";",";"_$piece(fields,";",i)_";") set err=$$TEXT^ZEMOWHER("FIELDNOTSERVED")_" "_$piece(fields,";",i) quit
 if err'="" do REFUSE^ZEMOWHDI(err) quit
 if $piece(line,"^",5)'="*",number=""!(number="*")!(+number>$piece(line,"^",5)) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("OVERCAP")_" "_$piece(line,"^",5)) quit
 do SCREEN(screen,.prog)
 for i=1:1:prog if $piece(prog(i),"^")="P",'$find(","_$piece(line,"^",3)_",",","_$piece(prog(i),"^",2)_",") set err=$$TEXT^ZEMOWHER("PIECENOTSERVED")_" "_$piece(prog(i),"^",2) quit
 if err'="" do REFUSE^ZEMOWHDI(err) quit
 do LIST(.RESULT,file,fields,number,screen,lookup)
 quit
 ;
 ; Returns the line of SERVES for file, or "".
SERVED(file) ;
 new i,line
 for i=1:1 set line=$piece($text(SERVES+i),";;",2) quit:line=""  quit:$piece(line,"^")=file
 quit line
 ;
 ; What the lister serves: the files the viewer lists, each as
 ;   file^fields (";"-separated)^pieces a screen may test (","-separated)^key^most lines
 ; most lines "*": a small file listed whole. The patient file (2) and the procedure file
 ; (9002086.1) are not listed at all: the viewer reads patient data only in reports.
 ; Definitions: the saved-definition lists (.01, .03, the owner's name .09; screens on save
 ; logic, report type, owner) and the check of a definition's save logic (.02). Snapshots: the register
 ; snapshots to compare (.01, .02). Search templates: looked up by name (.01, 2; screen on
 ; the file a template is built on).
SERVES ;
 ;;9002086.88^.01;.02;.03;.09^2,6,9^^*
 ;;9002086.71^.01;.02^^^*
 ;;.401^.01;2^4^^100
 ;;
 ;
 ; The lister itself, on any file of the dictionary (for LISTER and the tests).
LIST(RESULT,file,fields,number,screen,lookup) ;
 new err,f,fld,i,ien,max,n,name,nf,prog,x
 kill RESULT
 set file=$get(file),fields=$get(fields),number=$get(number),screen=$get(screen),lookup=$get(lookup)
 if '$$KNOWN(file) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADFILE")_" "_file) quit
 set file=+file,nf=0,err=""
 if fields'="" for i=1:1:$length(fields,";") set f=$piece(fields,";",i) do  quit:err'=""
 . if $$DD(file,f)="" set err=$$TEXT^ZEMOWHER("BADFIELD")_" "_f quit
 . set nf=nf+1,fld(nf)=+f
 if err'="" do REFUSE^ZEMOWHDI(err) quit
 if number=""!(number="*") set max=0
 else  if '$$WHOLE^ZEMOWHRU(number,6)!(number<1) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADNUMBER")) quit
 else  set max=+number
 if $length(lookup)>200 do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("LONGLOOK")) quit
 do SCREEN(screen,.prog)
 set n=0,name=$select(lookup="":"",1:$order(^ZEMO(file,"B",lookup),-1))
 for  set name=$order(^ZEMO(file,"B",name)) quit:name=""  quit:lookup'=""&($extract(name,1,$length(lookup))'=lookup)&(name]]lookup)  do  quit:max&(n'<max)
 . if lookup'="",$extract(name,1,$length(lookup))'=lookup quit
 . set ien="" for  set ien=$order(^ZEMO(file,"B",name,ien)) quit:ien=""  do  quit:max&(n'<max)
 . . if '$data(^ZEMO(file,ien,0)) quit
 . . if '$$EVAL(.prog,^ZEMO(file,ien,0)) quit
 . . set x=ien
 . . for i=1:1:nf set x=x_"^"_$$EXT(file,fld(i),ien)
 . . set n=n+1,RESULT(n)=x
 quit
 ;
 ; Returns 1 when file has a data dictionary here.
KNOWN(file) ;
 if '$$CANON^ZEMOWHRU(file) quit 0
 quit $$DD(file,.01)'=""
 ;
 ; Returns 1 when file may be paged by ZEMOWHRP SRCLIST (it has a "B" index by name).
LONGLIST(file) ;
 if '$$KNOWN(file) quit 0
 quit +file'=9002086.1
 ;
 ; Returns the dictionary line "file^field^node^piece^type^extra^label" of field of file, or "".
DD(file,field) ;
 new i,line
 if '$$CANON^ZEMOWHRU($get(field)) quit ""
 for i=1:1 set line=$piece($text(FIELDS+i),";;",2) quit:line=""  quit:$piece(line,"^")=file&($piece(line,"^",2)=field)
 quit line
 ;
 ; Returns the external value of field of entry ien of file: dates as text, pointers as the
 ; pointed-to entry's name, users (type U) as the user's name, codes as their names.
EXT(file,field,ien) ;
 new d,v,x
 set d=$$DD(file,field)
 set v=$piece($get(^ZEMO(file,ien,$piece(d,"^",3))),"^",$piece(d,"^",4))
 if v="" quit ""
 set x=$piece(d,"^",5)
 if x="D" quit $$FMTE^ZEMOWHRU(v)
 if x="P" quit $piece($get(^ZEMO($piece(d,"^",6),+v,0)),"^")
 if x="U" quit $piece($get(^ZEMOWHU(+v,0)),"^")
 if x="S" quit $piece($piece(";"_$piece(d,"^",6),";"_v_":",2),";")
 quit v
 ;
 ; Parses screen text into the postfix program prog (empty text: no screen); refuses any
 ; other text than the subset with a "U" error naming the fault.
SCREEN(text,prog) ;
 new p,err,cmd,depth
 kill prog
 set prog=0,err="",depth=0
 if text="" quit
 set cmd=$piece(text," ")
 if $zconvert(cmd,"U")'="I",$zconvert(cmd,"U")'="IF" do FAULT("NOTIF",1)
 set p=$length(cmd)+2
 if $extract(text,p)=""!($extract(text,p)=" ") do FAULT("NOARG",p)
 for  do EXPR(text,.p,.prog) do EMIT(.prog,"A") quit:$extract(text,p)'=","  set p=p+1
 if p'>$length(text) do FAULT("TRAILING",p)
 quit
 ;
 ; Parses an expression at p into prog.
EXPR(text,p,prog) ;
 new c
 do OPERAND(text,.p,.prog)
 for  set c=$extract(text,p) quit:c'="="&(c'="!")  do
 . set p=p+1
 . if c="=" do LITERAL(text,.p,.prog),EMIT(.prog,"=") quit
 . do OPERAND(text,.p,.prog),EMIT(.prog,"!")
 quit
 ;
 ; Parses an operand at p: $P(^(0),U,n) or a parenthesised expression, nested at most
 ; $$MAXDEPTH deep (depth: SCREEN's count), long before M's stack would run out.
OPERAND(text,p,prog) ;
 new head,n,q
 if $extract(text,p)="(" do  quit
 . set depth=depth+1
 . if depth>$$MAXDEPTH() do FAULT("TOODEEP",p)
 . set p=p+1
 . do EXPR(text,.p,.prog)
 . if $extract(text,p)'=")" do FAULT("NOCLOSE",p)
 . set p=p+1,depth=depth-1
 set head=$zconvert($extract(text,p,p+2),"U")
 if head="$P(" set p=p+3
 else  if $zconvert($extract(text,p,p+6),"U")="$PIECE(" set p=p+7
 else  do FAULT("NOPIECE",p)
 if $extract(text,p,p+4)'="^(0)," do FAULT("NOTZERO",p)
 set p=p+5
 if $extract(text,p,p+1)="U," set p=p+2
 else  if $extract(text,p,p+3)="""^""," set p=p+4
 else  do FAULT("NOTCARET",p)
 set n="" for  quit:$extract(text,p)'?1N  set n=n_$extract(text,p),p=p+1
 if n=""!($length(n)>3) do FAULT("NOTPIECE",p)
 if +n<1 do FAULT("NOTPIECE",p)
 if $extract(text,p)'=")" do FAULT("NOCLOSE",p)
 set p=p+1
 do EMIT(.prog,"P",+n)
 quit
 ;
 ; Parses a literal at p: a number or a quoted string with inner quotes doubled.
LITERAL(text,p,prog) ;
 new q,s,start
 if $extract(text,p)="""" do  quit
 . set s="",p=p+1
 . for  set q=$find(text,"""",p) do:'q FAULT("NOQUOTE",p) set s=s_$extract(text,p,q-2),p=q quit:$extract(text,p)'=""""  set s=s_"""",p=p+1
 . do EMIT(.prog,"L",s)
 set start=p
 if $extract(text,p)="-" set p=p+1
 for  quit:$extract(text,p)'?1N  set p=p+1
 if $extract(text,p)="." set p=p+1 for  quit:$extract(text,p)'?1N  set p=p+1
 set s=$extract(text,start,p-1)
 if s'?.1"-"1.N.1(1"."1.N),s'?.1"-".N1"."1.N do FAULT("NOLITERAL",start)
 if $length(s)>18 do FAULT("NOLITERAL",start)
 do EMIT(.prog,"L",+s)
 quit
 ;
 ; Deepest nesting of parentheses in a screen.
MAXDEPTH() quit 32
 ;
 ; Appends operation op (with argument v) to prog.
EMIT(prog,op,v) ;
 set prog=prog+1,prog(prog)=op_$select($data(v):"^"_v,1:"")
 quit
 ;
 ; Refuses the screen: fault code at character p.
FAULT(code,p) ;
 do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("REFUSED")_" "_$$TEXT^ZEMOWHER(code)_" at character "_p)
 quit
 ;
 ; Returns 1 when the zero node zero passes the screen program prog.
EVAL(prog,zero) ;
 new a,b,i,op,s,sp,ok
 set sp=0,ok=1
 for i=1:1:prog set op=$piece(prog(i),"^") do  quit:'ok
 . if op="P" set sp=sp+1,s(sp)=$piece(zero,"^",$piece(prog(i),"^",2)) quit
 . if op="L" set sp=sp+1,s(sp)=$piece(prog(i),"^",2,999) quit
 . if op="A" set ok=+s(sp)'=0,sp=sp-1 quit
 . set b=s(sp),sp=sp-1,a=s(sp)
 . if op="=" set s(sp)=(a=b) quit
 . set s(sp)=(+a'=0)!(+b'=0)
 quit ok
 ;
 ; Data dictionary: file^field^node^piece^type (F text, D date, P pointer, S codes, N number)^
 ; pointed-to file or codes^label.
FIELDS ;
 ;;2^.01^0^1^F^^NAME
 ;;2^.02^0^2^S^F:FEMALE;M:MALE^SEX
 ;;2^.03^0^3^D^^DATE OF BIRTH
 ;;2^.04^0^4^F^^CHART NUMBER
 ;;2^.05^0^5^P^9999999.05^COMMUNITY
 ;;2^.06^0^6^P^9002086.01^CASE MANAGER
 ;;2^.07^0^7^S^1:YES;0:NO^PREGNANT
 ;;2^.08^0^8^S^1:YES;0:NO^HISTORY OF ABNORMAL RESULTS
 ;;9002086.1^.01^0^1^P^2^PATIENT
 ;;9002086.1^.02^0^2^P^9002086.2^PROCEDURE TYPE
 ;;9002086.1^.03^0^3^D^^DATE
 ;;9002086.1^.04^0^4^S^N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING^RESULT
 ;;9002086.1^.05^0^5^S^C:COLPOSCOPY;B:BIOPSY;T:TREATMENT;R:REPEAT PROCEDURE;U:UNDETERMINED^TREATMENT NEED
 ;;9002086.1^.06^0^6^D^^NEED DUE DATE
 ;;9002086.1^.07^0^7^S^O:OPEN;C:CLOSED^STATUS
 ;;9002086.2^.01^0^1^F^^NAME
 ;;9002086.2^.02^0^2^F^^ABBREVIATION
 ;;9999999.05^.01^0^1^F^^NAME
 ;;9999999.05^.02^0^2^F^^CODE
 ;;9002086.01^.01^0^1^F^^NAME
 ;;.401^.01^0^1^F^^NAME
 ;;.401^.02^0^2^D^^DATE CREATED
 ;;.401^.03^0^3^N^^USER
 ;;.401^.04^0^4^N^^FILE
 ;;.401^2^2^1^F^^PURPOSE
 ;;9002086.71^.01^0^1^F^^NAME
 ;;9002086.71^.02^0^2^D^^DATE
 ;;9002086.71^.03^0^3^F^^DESCRIPTION
 ;;9002086.71^.04^0^4^N^^USER
 ;;9002086.71^.05^0^5^N^^REPORT TYPE
 ;;9002086.88^.01^0^1^F^^NAME
 ;;9002086.88^.02^0^2^S^1:YES;0:NO^SAVE LOGIC
 ;;9002086.88^.03^0^3^F^^REPORT NAME
 ;;9002086.88^.04^0^4^S^1:YES;0:NO^SEPARATE PAGE
 ;;9002086.88^.05^0^5^S^T:TOTAL COUNT ONLY;S:SUB-COUNTS AND TOTAL COUNT;D:DETAILED^COUNT TYPE
 ;;9002086.88^.06^0^6^S^P:PATIENTS;R:PROCEDURES^REPORT TYPE
 ;;9002086.88^.07^0^7^N^^SORT ITEM
 ;;9002086.88^.08^0^8^F^^SORT ITEM TEXT
 ;;9002086.88^.09^0^9^U^^OWNER
 ;;9002086.88^.1^0^10^D^^DATE CREATED
 ;;
