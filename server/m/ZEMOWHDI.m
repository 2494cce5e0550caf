ZEMOWHDI ;WHMR - remote procedure dispatcher (the only call-in entry of the server)
 ;;1.0
 ; A call is a sequence of call-ins from C:
 ;   BEGIN(rpc,duz)       look the procedure up in the table and start a call
 ;   PARAM(kind,value)    add a parameter: int, int64, chr, txt, or list (value unused)
 ;   ITEM(key,value,.msg) add a node to the list parameter added last
 ;   CHECK(.out)          check the parameters against the procedure's signature and limits
 ;                        (optional: RUN checks too); 0, or -2 with the reason in out
 ;   RUN(.out)            call the entry point; 0 text in out, 1 lines to FETCH, <0 error
 ;   FETCH(.out)          next chunk of result lines; 0 when none are left
 ; Status codes: -1 unknown procedure, -2 bad parameters, -3 refusal of the procedure (its
 ; text for the client in out), -4 M error of the procedure's code (out holds the procedure
 ; and the M error text for the server's diagnostics only: the client is told no more than
 ; that the request could not be completed), -5 the caller lacks a key the call needs (the
 ; refusal naming it in out; checked by CHECK and RUN before the parameters' signature and
 ; before any code of the procedure); out/msg hold the text.
 ; Every parameter is checked against its limits in the procedure table (ZEMOWHTB) as it is
 ; added, so no procedure runs on text longer than it takes.
 ; The state of the call lives in the locals zwhd, zwhdr (result) and zwhdl<n> (lists)
 ; between call-ins. Client text is only ever data: the only indirection is on entry points
 ; from the procedure table and on names this routine builds itself with $name.
 quit
 ;
 ; Most parameters a procedure may take.
MAXPARAM() quit 16
 ;
 ; Largest chunk FETCH packs: below the call-in string limit (1 MiB), with room for GT.M's
 ; concatenation, which fails short of the limit.
MAXCHUNK() quit 1000000
 ;
 ; Starts a call of procedure rpc for user duz. Returns 0, or -1 when rpc is unknown.
BEGIN(rpc,duz) ;
 new i,line,n,P
 do CLEAR
 set line=$$LOOKUP^ZEMOWHTB(rpc)
 if line="" quit -1
 set zwhd("rpc")=rpc,zwhd("duz")=duz,zwhd("np")=0
 set zwhd("tag")=$piece(line,"^",2),zwhd("rtn")=$piece(line,"^",3),zwhd("kind")=$piece(line,"^",4)
 set zwhd("key")=$piece(line,"^",7)
 ; The signature: the kinds in order ("*" for any), and the limits of each parameter.
 set n=$$PARAMS^ZEMOWHTB(line,.P)
 if n<0 set zwhd("sig")="*" quit 0
 set zwhd("sig")=""
 for i=1:1:n set zwhd("sig")=zwhd("sig")_$select(i>1:",",1:"")_$piece(P(i),"^"),zwhd("lim",i)=P(i)
 quit 0
 ;
 ; Adds parameter kind ("int", "int64", "chr", "txt", "list") with value. Returns 0 or -2.
PARAM(kind,value) ;
 new i
 if '$data(zwhd("rpc")) quit -2
 set i=zwhd("np")+1
 if i>$$MAXPARAM() quit -2
 if '$find(",int,int64,chr,txt,list,",","_kind_",") quit -2
 set zwhd("np")=i,zwhd("k",i)=kind
 if kind="list" kill @("zwhdl"_i) set zwhd("ni",i)=0 quit 0
 ; Text over its limit is not kept: the call is refused when it is checked or run.
 if $$OVER(i,kind,value) set zwhd("v",i)="" quit 0
 set zwhd("v",i)=$select(kind="int":+value,1:value)
 quit 0
 ;
 ; Returns 1 when value of kind is longer than parameter i takes, noting the first such
 ; parameter's reason for SIG. A list's items are checked by ITEM.
OVER(i,kind,value) ;
 new big,lim,max
 set lim=$get(zwhd("lim",i))
 if lim="" quit 0
 if $piece(lim,"^")="list" quit 0
 set max=$piece(lim,"^",2)
 ; A chr is counted in characters (of up to 4 bytes each), every other kind in bytes.
 set big=$length(value)>$select($piece(lim,"^")="chr":4*max,1:max)
 if 'big,$piece(lim,"^")="chr" set big=$$ULEN^ZEMOWHRU(value)>max
 if 'big quit 0
 if '$data(zwhd("over")) set zwhd("over")=$$TEXT^ZEMOWHER("PARAMKIND")_" "_i_" ("_$piece(lim,"^",5)_") "_$select($piece(lim,"^")="chr":$$TEXT^ZEMOWHER("NOTCHR"),1:$$TEXT^ZEMOWHER("LONGPARAM")_" "_max_" bytes")
 quit 1
 ;
 ; Adds the node of subscript text key with value to the last list parameter.
 ; Returns 0, or -2 with the reason in msg.
ITEM(key,value,msg) ;
 new i,j,n,name,subs
 set msg=""
 set i=$get(zwhd("np"))
 if 'i!($get(zwhd("k",+i))'="list") set msg=$$TEXT^ZEMOWHER("NOLIST") quit -2
 ; The list's limits come first: nothing longer reaches the parser or the procedure.
 set msg=$$ITEMOVER(i,key,value) if msg'="" quit -2
 ; Long text is refused before $name would quote it past M's longest string.
 if $length(key)>$$MAXNAME() set msg=$$TEXT^ZEMOWHER("LONGKEY") quit -2
 set n=$$PARSE(key,.subs,.msg)
 if n<0 quit -2
 ; The name is used through indirection, whose text GT.M takes only up to 8192 characters.
 set name="zwhdl"_i
 for j=1:1:n set name=$name(@name@(subs(j))) if $length(name)>$$MAXNAME() set msg=$$TEXT^ZEMOWHER("LONGKEY") quit
 if msg'="" quit -2
 set @name=value
 quit 0
 ;
 ; Longest name of a list node, as $name writes it.
MAXNAME() quit 8000
 ;
 ; Counts an item of list parameter i; returns "" when it is within the list's limits (of the
 ; procedure table), else the reason.
ITEMOVER(i,key,value) ;
 new lim,n
 set lim=$get(zwhd("lim",i))
 if zwhd("sig")="*" quit ""
 ; A list past the procedure's parameters is refused at its first item, not kept whole.
 if lim="" quit $$TEXT^ZEMOWHER("PARAMCOUNT")_" "_$select(zwhd("sig")="":0,1:$length(zwhd("sig"),","))
 if $piece(lim,"^")'="list" quit $piece(lim,"^",5)_": "_$$TEXT^ZEMOWHER("NOTLIST")
 set n=$get(zwhd("ni",i))+1,zwhd("ni",i)=n
 if n>$piece(lim,"^",3) quit $piece(lim,"^",5)_": "_$$TEXT^ZEMOWHER("MANYITEMS")_" "_$piece(lim,"^",3)_" items"
 if $length(key)>$piece(lim,"^",4) quit $piece(lim,"^",5)_": "_$$TEXT^ZEMOWHER("LONGITEMKEY")_" "_$piece(lim,"^",4)_" bytes"
 if $length(value)>$piece(lim,"^",2) quit $piece(lim,"^",5)_": "_$$TEXT^ZEMOWHER("LONGITEMVAL")_" "_$piece(lim,"^",2)_" bytes"
 quit ""
 ;
 ; Checks the keys and parameters of the call in progress against its signature. Returns 0,
 ; -5 with the refusal of a key missing, or -2 with the reason in out.
CHECK(out) ;
 set out=""
 if '$data(zwhd("rpc")) set out=$$TEXT^ZEMOWHER("NOCALL") quit -2
 set out=$$NOKEY() if out'="" quit -5
 set out=$$SIG()
 quit $select(out="":0,1:-2)
 ;
 ; Returns "" when the parameters given fit the signature of the procedure table (the kinds
 ; in order, "*" for any) and its limits, else the reason. Only a list differs from the other
 ; kinds in M, so a list must come exactly where the signature names one.
SIG() ;
 new i,n,sig,why
 set sig=zwhd("sig")
 if sig="*" quit ""
 if $data(zwhd("over")) quit zwhd("over")
 set n=$select(sig="":0,1:$length(sig,","))
 if zwhd("np")'=n quit $$TEXT^ZEMOWHER("PARAMCOUNT")_" "_n_" ("_$select(n:sig,1:"none")_"), not "_zwhd("np")
 set why=""
 for i=1:1:n if ($piece(sig,",",i)="list")'=(zwhd("k",i)="list") do  quit
 . set why=$$TEXT^ZEMOWHER("PARAMKIND")_" "_i_" must be "_$select($piece(sig,",",i)="list":"a list",1:$piece(sig,",",i)_", not a list")
 quit why
 ;
 ; Returns "" when the caller holds the procedure's key and the keys its parameters need
 ; (RIGHTS of the procedure table), else the refusal naming the first key missing.
NOKEY() ;
 new i,key,list,v
 set key=zwhd("key")
 if key'="",'$$HASKEY^ZEMOWHDU(zwhd("duz"),key) quit $$TEXT^ZEMOWHER("NOKEY")_" "_key_"."
 for i=1:1:zwhd("np") do
 . if zwhd("k",i)="list" set list(i)="zwhdl"_i quit
 . set v(i)=$get(zwhd("v",i))
 set key=$$RIGHT^ZEMOWHTB(zwhd("rpc"),.v,.list)
 if key'="",'$$HASKEY^ZEMOWHDU(zwhd("duz"),key) quit $$TEXT^ZEMOWHER("NOKEY")_" "_key_"."
 quit ""
 ;
 ; Calls the procedure with the parameters given. Returns 0 (text in out), 1 (lines for
 ; FETCH), -2 (bad parameters), -3 (M error text in out) or -5 (a key missing).
RUN(out) ;
 new r
 set r=$$INVOKE(.out)
 if r=1 set zwhd("pos")=""
 if r'=1 do CLEAR
 quit r
 ;
 ; Runs the procedure of the call in progress; its result is left in zwhdr.
INVOKE(out) ;
 new args,i,kind,DUZ
 set out=""
 if '$data(zwhd("rpc")) set out=$$TEXT^ZEMOWHER("NOCALL") quit -2
 set out=$$NOKEY() if out'="" quit -5
 set out=$$SIG() if out'="" quit -2
 if zwhd("tag")'?1(1"%",1A).AN!(zwhd("rtn")'?1(1"%",1A).AN) set out=$$TEXT^ZEMOWHER("BADTABLE") quit -3
 set args=""
 for i=1:1:zwhd("np") set args=args_","_$select(zwhd("k",i)="list":".zwhdl"_i,1:"zwhd(""v"","_i_")")
 kill zwhdr
 set DUZ=zwhd("duz"),kind=zwhd("kind")
 new $etrap
 set $etrap="set zwhd(""err"")=$$ERRMSG^ZEMOWHDI(),zwhd(""errm"")=$$MERROR^ZEMOWHDI(),$ecode="""" zgoto "_$zlevel_":RUNERR^ZEMOWHDI"
 do @(zwhd("tag")_"^"_zwhd("rtn")_"(.zwhdr"_args_")")
 set $etrap=""
 if $tlevel trollback  set out=$$TEXT^ZEMOWHER("OPENTP") quit -3
 if kind="text" set out=$get(zwhdr) quit 0
 quit 1
 ;
 ; Reached by the error trap of INVOKE at its own level: -3 for a refusal of the procedure,
 ; -4 for an M error of its code, whose text (with the procedure's name) is for diagnostics.
RUNERR ;
 set $etrap=""
 trollback:$tlevel
 set out=zwhd("err")
 if zwhd("errm") set out=zwhd("rpc")_": "_out quit -4
 quit -3
 ;
 ; Runs the call in progress as the job of this process: RUN, and with lines to FETCH, out
 ; is "refused" when the procedure called REFUSED (else ""). Returns the code of RUN.
JOBRUN(out) ;
 new r
 set r=$$RUN(.out)
 if r=1 set out=$select($get(zwhd("refused")):"refused",1:"")
 quit r
 ;
 ; Makes a job process ready for its request: the dispatcher linked, the database not yet
 ; opened (a process that has it open when another is killed outright waits for the dead one).
JOBREADY() ;
 quit 0
 ;
 ; Clears this job process for its next job: no transaction, lock, error handler, device use
 ; or local variable of the last one is left (the dispatcher's own included).
JOBRESET() ;
 trollback:$tlevel
 lock
 set $etrap="",$ecode=""
 use $principal
 kill
 quit 0
 ;
 ; Records the job of process pid for broker handle handle, forgetting any older job data of
 ; that process number.
JOBNEW(pid,handle) ;
 kill ^ZEMOWHJ(pid)
 set ^ZEMOWHJ(pid,"job")=handle_"^"_$job_"^"_$horolog
 quit 0
 ;
 ; Asks the job of process pid to stop.
JOBCANCEL(pid) ;
 set ^ZEMOWHJ(pid,"cancel")=1
 quit 0
 ;
 ; Marks the call in progress as refused: its result is a report that says why it could not be
 ; made. A job's completion carries the mark.
REFUSED ;
 set zwhd("refused")=1
 quit
 ;
 ; Deletes the data of the job of process pid: its record, its cancel flag and what its report
 ; staged.
JOBKILL(pid) ;
 kill ^ZEMOWHJ(pid),^ZEMOWHX(pid)
 quit 0
 ;
 ; Lists in out up to 200 processes after process number after that have job data (which
 ; 1) or staging data (which 2), each as pid:owner (the connection process that started the
 ; job, 0 when none is recorded), separated by commas. Returns the number listed.
JOBPIDS(which,after,out) ;
 new pid,n
 set out="",n=0,pid=after
 if which=1 for  set pid=$order(^ZEMOWHJ(pid)) quit:pid=""  set out=out_$select(n:",",1:"")_pid_":"_(+$piece($get(^ZEMOWHJ(pid,"job")),"^",2)),n=n+1 quit:n>=200
 if which=2 for  set pid=$order(^ZEMOWHX(pid)) quit:pid=""  set out=out_$select(n:",",1:"")_pid_":"_(+$piece($get(^ZEMOWHJ(pid,"job")),"^",2)),n=n+1 quit:n>=200
 quit n
 ;
 ; Forgets the call in progress (a call-in).
FORGET() ;
 do CLEAR
 quit 0
 ;
 ; Packs the next result lines into out, each as its length, a colon and its text. Returns
 ; the number of lines packed, -1 when out holds one line too long to pack, 0 at the end.
FETCH(out) ;
 new line,n,pos,max,seg
 set out="",seg="",n=0,max=$$MAXCHUNK()
 if '$data(zwhd("pos")) quit 0
 ; Lines gather in a short segment that is added to out when full: appending each line to a
 ; long string copies it whenever the string pool moved, which made this quadratic.
 set pos=zwhd("pos")
 for  set pos=$order(zwhdr(pos)) quit:pos=""  set line=$get(zwhdr(pos)) quit:$length(out)+$length(seg)+$length(line)+12>max  set seg=seg_$length(line)_":"_line,n=n+1,zwhd("pos")=pos if $length(seg)>8192 set out=out_seg,seg=""
 set out=out_seg
 if 'n,pos'="" set out=line,n=-1,zwhd("pos")=pos
 if 'n do CLEAR
 quit n
 ;
 ; Seeds n patients of demo data. Returns 0, or -3 with the M error text in out.
SEED(n,out) ;
 set out=""
 new $etrap
 set $etrap="set out=$$ERRMSG^ZEMOWHDI(),$ecode="""" zgoto "_$zlevel_":SEEDERR^ZEMOWHDI"
 if $text(SEED^ZEMOWHSD)="" set out=$$TEXT^ZEMOWHER("NOSEED") quit -3
 do SEED^ZEMOWHSD(n)
 quit 0
 ;
 ; Reached by the error trap of SEED at its own level.
SEEDERR ;
 set $etrap=""
 trollback:$tlevel
 quit -3
 ;
 ; Returns 1 when the broker has asked the job of this process to stop.
CANCELED() ;
 quit $get(^ZEMOWHJ($job,"cancel"))=1
 ;
 ; Diagnostic procedure ZEMOWH ECHO: a line "duz^" and the caller's number, then one line per
 ; parameter: "kind^value", and for a list one line "list^subscripts^value" per node ("list"
 ; alone for an empty list). Test modes, chosen by a chr parameter followed by an int n:
 ; "!" raises an M error; "W" waits up to n seconds, stopping early when cancelled; "H" waits
 ; n seconds whatever happens; "R" adds n lines of 100 characters.
ECHO(RESULT,P1,P2,P3,P4,P5,P6,P7,P8,P9,P10,P11,P12,P13,P14,P15,P16) ;
 new i,k,mode,n,name,q,v
 set n=1,RESULT(1)="duz^"_$get(DUZ),mode=""
 for i=1:1:$get(zwhd("np")) set k=zwhd("k",i),name="P"_i do
 . if k'="list" set v=@name,n=n+1,RESULT(n)=k_"^"_v do  quit
 . . if mode'="" do ECHOMODE(mode,v,.RESULT,.n) set mode="" quit
 . . if k="chr",v'="",$find("!WHR",v) set mode=v
 . if $data(@name)<10 set n=n+1,RESULT(n)="list" quit
 . set q=name
 . for  set q=$query(@q) quit:q=""  set n=n+1,RESULT(n)="list^"_$extract(q,$length(name)+2,$length(q)-1)_"^"_@q
 if mode="!" do ECHOMODE(mode,0,.RESULT,.n)
 quit
 ;
 ; Runs test mode mode of ECHO with count v.
ECHOMODE(mode,v,RESULT,n) ;
 new i,t
 if mode="!" set t=1/0
 if mode="W" do  quit
 . for i=1:1:v*20 quit:$$CANCELED()  hang 0.05
 . set n=n+1,RESULT(n)=$select($$CANCELED():"cancelled",1:"waited")
 if mode="H" hang v set n=n+1,RESULT(n)="waited"
 if mode="R" for i=1:1:v set n=n+1,RESULT(n)=$translate($justify(i,100)," ","x")
 quit
 ;
 ; Parses subscript text key strictly into subs(1..n) and returns n, or -1 with the reason
 ; in err. A subscript is a quoted string with inner quotes doubled or a canonical number;
 ; subscripts are separated by single commas; at most 31.
PARSE(key,subs,err) ;
 new n,p,s
 kill subs
 set err="",n=0,p=1
 if key="" set err=$$TEXT^ZEMOWHER("EMPTYKEY") quit -1
 for  do  quit:err'=""  quit:p>$length(key)
 . if n=31 set err=$$TEXT^ZEMOWHER("TOOMANYSUBS") quit
 . if n set p=p+1 if p>$length(key) set err=$$TEXT^ZEMOWHER("ENDCOMMA") quit
 . set s=$select($extract(key,p)="""":$$STRING(key,.p,.err),1:$$NUMBER(key,.p,.err))
 . quit:err'=""
 . set n=n+1,subs(n)=s
 . if p'>$length(key),$extract(key,p)'="," set err=$$TEXT^ZEMOWHER("SEPARATOR")
 if err'="" kill subs quit -1
 quit n
 ;
 ; Reads the quoted string that starts at p; leaves p after its closing quote.
STRING(key,p,err) ;
 new q,s
 set s="",p=p+1
 for  set q=$find(key,"""",p) do  quit:err'=""  quit:$extract(key,p)'=""""  set s=s_"""",p=p+1
 . if 'q set err=$$TEXT^ZEMOWHER("UNBALANCED") quit
 . set s=s_$extract(key,p,q-2),p=q
 quit s
 ;
 ; Reads the canonical number that starts at p; leaves p after it.
NUMBER(key,p,err) ;
 new t
 set t=$piece($extract(key,p,$length(key)),",")
 ; The length comes first (the pattern match takes time of the square of the length), then
 ; the shape: + on a long digit string overflows.
 if $length(t)>20 set err=$$TEXT^ZEMOWHER("NOTNUMBER") quit ""
 if t'?.1"-"1.N.1(1"."1.N),t'?.1"-"1"."1.N set err=$$TEXT^ZEMOWHER("NOTNUMBER") quit ""
 if t'=+t set err=$$TEXT^ZEMOWHER("NOTNUMBER") quit ""
 set p=p+$length(t)
 quit t
 ;
 ; Ends the procedure in progress with refusal text, which may hold client text: $ECODE
 ; carries only a code of ours (client text there could be refused by M itself), the text
 ; waits in the dispatcher's state for ERRMSG.
REFUSE(text) ;
 set zwhd("refusal")=text
 set $ecode=",UZEMOWHREFUSE,"
 quit
 ;
 ; The text of the current M error: the refusal of REFUSE, the user code of another custom
 ; ($ecode ",U...,") error, else $zstatus without its number.
ERRMSG() ;
 new e
 set e=$piece($ecode,",",$length($ecode,",")-1)
 if e="UZEMOWHREFUSE" quit $get(zwhd("refusal"))
 if $extract(e)="U" quit $extract(e,2,$length(e))
 quit $piece($zstatus,",",3,$length($zstatus,","))_" ("_$piece($zstatus,",",2)_")"
 ;
 ; Returns 1 when the current error is one of M's own, not a refusal or another custom
 ; ($ecode ",U...,") error of our code.
MERROR() ;
 quit $extract($piece($ecode,",",$length($ecode,",")-1))'="U"
 ;
 ; Forgets the call in progress.
CLEAR ;
 new i
 for i=1:1:$get(zwhd("np")) kill:$get(zwhd("k",i))="list" @("zwhdl"_i)
 kill zwhd,zwhdr
 quit
