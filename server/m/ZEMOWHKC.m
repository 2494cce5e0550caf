ZEMOWHKC ;WHMR - kept counts: figures kept beside the data instead of counted at each report
 ;;1.0
 ; ^ZEMOWHK (journaled, like the data) holds figures a report would otherwise count over
 ; every entry. They change in the same transaction as the filing that changes them:
 ;  ^ZEMOWHK("P",type^result^status)=n   procedures by type, result and need status (report 8)
 ;  ^ZEMOWHK("M",cm,i)=n   of case manager cm (0: none): i=1 patients, 2 pregnant patients,
 ;                         3 open needs (a procedure on the index "AN" counts one, on "AU" one)
 ;  ^ZEMOWHK("PB",w)=bits  the patients with at least one procedure, as MARK^ZEMOWHRU marks
 ;                         them: patient number p is bit p#512+1 of the 512 bits of word p\512
 ;                         (a word with no bit set is removed); ^ZEMOWHK("PX",text)=1 for a
 ;                         procedure's patient that is not such a number. Report 8 records
 ;                         them as disclosed without walking the procedures.
 ;  ^ZEMOWHK("built")      the counts describe every entry (set by the seed of an empty file or
 ;                         by a rebuild), and ^ZEMOWHK("built","form") says which of them are
 ;                         kept (FORM; under "built", which older code's integ passes over);
 ;                         without both the reports count by walking.
 ; Every filing, change or deletion of a procedure (file 9002086.1) or patient (file 2) goes
 ; through PROC, NEWPROC or PAT, which keep the entry's indexes and these counts together.
 quit
 ;
 ; Files a new procedure with zero node x; returns its entry number.
NEWPROC(x) ;
 new ien
 tstart ():serial
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.1)
 do PROCPUT(ien,x,0)
 tcommit
 quit ien
 ;
 ; Files zero node x of procedure ien, a new entry when there is none; x "" deletes the entry.
PROC(ien,x) ;
 new h
 tstart ():serial
 if '$data(^ZEMO(9002086.1,ien,0)),x'="" do
 . set h=$get(^ZEMO(9002086.1,0),"WH PROCEDURE^9002086.1^0^0")
 . if ien>$piece(h,"^",3) set $piece(h,"^",3)=ien
 . set $piece(h,"^",4)=$piece(h,"^",4)+1,^ZEMO(9002086.1,0)=h
 if $data(^ZEMO(9002086.1,ien,0)),x="" do DOWNCNT^ZEMOWHRU(9002086.1)
 do PROCPUT(ien,x,1)
 tcommit
 quit
 ;
 ; Replaces the zero node of procedure ien by x ("" deletes the entry) with its indexes and
 ; counts; old 0 when the entry is known to be new. Call inside a transaction.
PROCPUT(ien,x,old) ;
 new op,np
 set old=$select(old:$get(^ZEMO(9002086.1,ien,0)),1:"")
 set op=$piece(old,"^"),np=$piece(x,"^")
 if old'="" do PROCIDX(ien,old,-1)
 if x="" kill ^ZEMO(9002086.1,ien)
 if x'="" set ^ZEMO(9002086.1,ien,0)=x do PROCIDX(ien,x,1)
 ; The marks follow the index once it is changed: a procedure that stays with its patient
 ; writes no word, and a patient's mark goes only with its last procedure.
 if op'="",op'=np do PBSET(op)
 if np'="" do PBSET(np,1)
 quit
 ;
 ; Makes the kept mark of patient pat agree with the procedures' "B" index (has 1 when it
 ; is known to hold the patient). The word is written only when the bit changes: most
 ; filings only read it.
PBSET(pat,has) ;
 new b,s,w
 if '$get(has) set has=$data(^ZEMO(9002086.1,"B",pat))>0
 if '$$PBNUM(pat) do  quit
 . if has,'$data(^ZEMOWHK("PX",pat)) set ^ZEMOWHK("PX",pat)=1
 . if 'has,$data(^ZEMOWHK("PX",pat)) kill ^ZEMOWHK("PX",pat)
 set w=pat\512,b=pat#512+1,s=$get(^ZEMOWHK("PB",w))
 if $select(s="":0,1:$zbitget(s,b))=has quit
 set s=$zbitset($select(s="":$zbitstr(512,0),1:s),b,has)
 if $zbitcount(s) set ^ZEMOWHK("PB",w)=s quit
 kill ^ZEMOWHK("PB",w)
 quit
 ;
 ; Returns 1 when patient text pat is marked as a bit (a number as MARK^ZEMOWHRU takes one).
PBNUM(pat) quit pat?1.15N&($extract(pat)'="0")
 ;
 ; Adds (n 1) or removes (n -1) the index nodes and counts of procedure ien, zero node x.
PROCIDX(ien,x,n) ;
 new cm,due,k,key,pat,pd,st
 set pat=$piece(x,"^"),pd=$piece(x,"^",3),due=$piece(x,"^",6),st=$piece(x,"^",7)
 set k=(st="O")&(due'="")+((st="O")&($piece(x,"^",5)="U"))
 if n>0 do
 . if pat'="" set ^ZEMO(9002086.1,"B",pat,ien)=""
 . if pd'="" set ^ZEMO(9002086.1,"D",pd,ien)=""
 . if st="O",due'="" set ^ZEMO(9002086.1,"AN",due,ien)=""
 . if st="O",$piece(x,"^",5)="U" set ^ZEMO(9002086.1,"AU",ien)=""
 if n<0 do
 . if pat'="" kill ^ZEMO(9002086.1,"B",pat,ien)
 . if pd'="" kill ^ZEMO(9002086.1,"D",pd,ien)
 . if due'="" kill ^ZEMO(9002086.1,"AN",due,ien)
 . kill ^ZEMO(9002086.1,"AU",ien)
 ; The counts are changed by direct references (no indirection): these nodes are shared by
 ; every filing, so the transaction is kept short.
 set key=$piece(x,"^",2)_"^"_$piece(x,"^",4)_"^"_st
 if $increment(^ZEMOWHK("P",key),n)=0 kill ^ZEMOWHK("P",key)
 if k set cm=$$CM(pat) if $increment(^ZEMOWHK("M",cm,3),n*k)=0 kill ^ZEMOWHK("M",cm,3)
 quit
 ;
 ; Returns the case manager of patient pat (0 for none or an unknown patient).
CM(pat) ;
 quit +$piece($get(^ZEMO(2,+pat,0)),"^",6)
 ;
 ; Adds n to count node ref, removing the node when it comes to 0.
ADD(ref,n) ;
 if $increment(@ref,n)=0 kill @ref
 quit
 ;
 ; Files zero node x of patient ien ("" deletes it) with its indexes "B" and "C" and the
 ; counts of its case manager; the open needs of its procedures follow a change of case
 ; manager.
PAT(ien,x) ;
 new cm,old,ocm,z
 tstart ():serial
 set old=$get(^ZEMO(2,ien,0))
 set ocm=$select(old="":0,1:+$piece(old,"^",6)),cm=$select(x="":0,1:+$piece(x,"^",6))
 if old'="" do
 . if $piece(old,"^")'="" kill ^ZEMO(2,"B",$piece(old,"^"),ien)
 . if $piece(old,"^",5)'="" kill ^ZEMO(2,"C",$piece(old,"^",5),ien)
 . do ADD($name(^ZEMOWHK("M",ocm,1)),-1)
 . if $piece(old,"^",7) do ADD($name(^ZEMOWHK("M",ocm,2)),-1)
 if x="" kill ^ZEMO(2,ien,0)
 if x'="" do
 . set ^ZEMO(2,ien,0)=x
 . if $piece(x,"^")'="" set ^ZEMO(2,"B",$piece(x,"^"),ien)=""
 . if $piece(x,"^",5)'="" set ^ZEMO(2,"C",$piece(x,"^",5),ien)=""
 . do ADD($name(^ZEMOWHK("M",cm,1)),1)
 . if $piece(x,"^",7) do ADD($name(^ZEMOWHK("M",cm,2)),1)
 ; The open needs of the patient's procedures count under the case manager it has now (0
 ; for none, or no patient on file).
 if ocm'=cm set z=$$OPEN(ien) if z do ADD($name(^ZEMOWHK("M",ocm,3)),-z),ADD($name(^ZEMOWHK("M",cm,3)),z)
 tcommit
 quit
 ;
 ; Returns the open needs of the procedures of patient pat, as "M" counts them.
OPEN(pat) ;
 new pr,y,z
 set z=0,pr=""
 for  set pr=$order(^ZEMO(9002086.1,"B",pat,pr)) quit:pr=""  set y=$get(^ZEMO(9002086.1,pr,0)) if $piece(y,"^",7)="O" set z=z+($piece(y,"^",6)'="")+($piece(y,"^",5)="U")
 quit z
 ;
 ; Returns 1 when the counts describe every entry, in the form this code keeps.
BUILT() quit $data(^ZEMOWHK("built"))#2&($get(^ZEMOWHK("built","form"))=$$FORM())
 ;
 ; The form of the kept counts: 2 adds the patients with a procedure to those of 1 (no
 ; "form" node). A database of an older form is rebuilt by upgrade or integ --repair.
FORM() quit 2
 ;
 ; Starts the counts of a database that holds no procedures and no patients (the seed).
START ;
 if $order(^ZEMO(9002086.1,0))'=""!($order(^ZEMO(2,0))'="") quit
 tstart ():serial
 kill ^ZEMOWHK
 set ^ZEMOWHK("built")=$$NOW^ZEMOWHRU(),^ZEMOWHK("built","form")=$$FORM()
 tcommit
 quit
 ;
 ; Counts by walking every procedure and patient into K, as the kept counts hold them.
 ; Returns 0 when cancelled.
RECOUNT(K) ;
 new cm,ien,k,pat,s,x
 kill K
 set ien=0,k=0
 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=$get(^(ien,0)) if x'="" do  quit:k<0
 . set k=k+1 if k#5000=0,$$CANCELED^ZEMOWHDI() set k=-1 quit
 . if $increment(K("P",$piece(x,"^",2)_"^"_$piece(x,"^",4)_"^"_$piece(x,"^",7)))
 . set pat=$piece(x,"^")
 . if pat'="",'$$PBNUM(pat) set K("PX",pat)=1
 . if pat'="",$$PBNUM(pat) set s=$get(K("PB",pat\512)) set:s="" s=$zbitstr(512,0) if '$zbitget(s,pat#512+1) set K("PB",pat\512)=$zbitset(s,pat#512+1,1)
 . if $piece(x,"^",7)'="O" quit
 . set k(1)=($piece(x,"^",6)'="")+($piece(x,"^",5)="U") quit:'k(1)
 . set cm=$$CM(+x) if $increment(K("M",cm,3),k(1))
 if k<0 quit 0
 set ien=0
 for  set ien=$order(^ZEMO(2,ien)) quit:'ien  set x=$get(^(ien,0)) if x'="" do
 . set cm=+$piece(x,"^",6) if $increment(K("M",cm,1))
 . if $piece(x,"^",7),$increment(K("M",cm,2))
 quit 1
 ;
 ; Compares the kept counts with the recount K; puts one line per difference in D(1..n) and
 ; returns n.
DIFF(K,D) ;
 new a,b,n,q,s,w
 kill D
 set n=0
 ; Every node of either side, once: the kept ones, then those only the recount has.
 for s="K","W" set q=$select(s="K":$name(^ZEMOWHK),1:"K") for  set q=$query(@q) quit:q=""  do
 . if "^built^PB^"[("^"_$qsubscript(q,1)_"^") quit
 . if s="K" set a=+@q,b=$$AT(.K,q,"K")
 . if s="W" set b=+@q,a=$$AT(.K,q,"^ZEMOWHK") quit:$$HAS(q)
 . if a'=b set n=n+1,D(n)=$$LABEL(q)_": kept "_a_", counted "_b
 ; The words of the patients with a procedure, compared bit for bit.
 set w="" for  set w=$order(^ZEMOWHK("PB",w)) quit:w=""  set a=$$PBDIFF(w,^(w),$get(K("PB",w))) if a'="" set n=n+1,D(n)=a
 set w="" for  set w=$order(K("PB",w)) quit:w=""  if '$data(^ZEMOWHK("PB",w)) set a=$$PBDIFF(w,"",K("PB",w)) if a'="" set n=n+1,D(n)=a
 quit n
 ;
 ; Returns "" when kept word a of word number w (patients w*512 to w*512+511) equals
 ; counted word b, or the line that says how they differ ("" for a missing word).
PBDIFF(w,a,b) ;
 new f,na,nb,p
 set p="patients with a procedure "_(w*512)_" to "_(w*512+511)_": "
 if w'?1.12N quit p_"kept under a word number that is not one ("_w_")"
 if a'="",'$$PBWORD(a) quit p_"the kept word is not a word of 512 bits"
 if a=b quit ""
 set:a="" a=$zbitstr(512,0) set:b="" b=$zbitstr(512,0)
 set na=$zbitcount(a),nb=$zbitcount(b),f=$zbitfind($zbitxor(a,b),1)-2+(w*512)
 quit p_"kept "_na_", counted "_nb_", first differing patient "_f
 ;
 ; Returns 1 when s is a string of 512 bits as $zbitstr makes it.
PBWORD(s) quit $length(s)=65&($extract(s)=$char(0))
 ;
 ; Returns the value of the node of ref (a kept or recount node) in the array named to (0
 ; when missing).
AT(K,ref,to) ;
 new a,b,c,r
 set a=$qsubscript(ref,1),b=$qsubscript(ref,2)
 if $qlength(ref)=2 set r=$select(to="K":$name(K(a,b)),1:$name(^ZEMOWHK(a,b)))
 if $qlength(ref)=3 set c=$qsubscript(ref,3),r=$select(to="K":$name(K(a,b,c)),1:$name(^ZEMOWHK(a,b,c)))
 quit +$get(@r)
 ;
 ; Returns 1 when recount node ref is also kept (DIFF has compared it already).
HAS(ref) ;
 if $qlength(ref)=2 quit $data(^ZEMOWHK($qsubscript(ref,1),$qsubscript(ref,2)))#2
 quit $data(^ZEMOWHK($qsubscript(ref,1),$qsubscript(ref,2),$qsubscript(ref,3)))#2
 ;
 ; Returns the words for count node ref.
LABEL(ref) ;
 new s
 set s=$qsubscript(ref,2)
 if $qsubscript(ref,1)="PX" quit "procedures of patient "_s
 if $qsubscript(ref,1)="P" quit "procedures of type "_$select($piece(s,"^")="":"(none)",1:$piece(s,"^"))_", result "_$select($piece(s,"^",2)="":"(none)",1:$piece(s,"^",2))_", need status "_$select($piece(s,"^",3)="":"(none)",1:$piece(s,"^",3))
 quit $piece("patients^pregnant patients^open needs","^",$qsubscript(ref,3))_" of case manager "_s
 ;
 ; Recounts by walking and replaces the kept counts by the recount, marked as describing
 ; every entry, in one transaction: a filing made meanwhile is either in both or in neither
 ; (under heavy filing GT.M's last retry holds the database for the walk). Returns 0 when
 ; cancelled.
REBUILD() ;
 new K,ok
 tstart ():serial
 set ok=$$RECOUNT(.K)
 if ok kill ^ZEMOWHK merge ^ZEMOWHK=K set ^ZEMOWHK("built")=$$NOW^ZEMOWHRU(),^ZEMOWHK("built","form")=$$FORM()
 tcommit
 quit ok
 ;
 ; Recounts and compares in one transaction (a snapshot, as REBUILD's); returns the number
 ; of differences (D as DIFF makes it), -1 when cancelled; K the recount.
CHECK(K,D) ;
 new n
 tstart ():serial
 set n=-1 if $$RECOUNT(.K) set n=$$DIFF(.K,.D)
 tcommit
 quit n
 ;
 ; Call-in of the admin commands: mode 0 compares the kept counts with a walk, 1 rebuilds
 ; them from it, 2 builds them only when they were never built. out: lines joined by
 ; $char(10) (the differences, at most 200, then a summary). Returns the number of
 ; differences found (mode 0) or 0; -3 after an M error (out its text).
KEPT(mode,out) ;
 new D,K,i,n
 set out=""
 new $etrap
 set $etrap="set out=$$ERRMSG^ZEMOWHDI(),$ecode="""" zgoto "_$zlevel_":KEPTERR^ZEMOWHKC"
 if mode=2,$$BUILT() set out="the kept counts are built" quit 0
 if mode'=0 set out=$select('$$REBUILD():"cancelled",mode=1:"rebuilt the kept counts",1:"built the kept counts") quit $select(out="cancelled":-3,1:0)
 set n=$$CHECK(.K,.D)
 if n<0 set out="cancelled" quit -3
 if '$$BUILT(),$data(^ZEMOWHK("built"))#2,$data(K) set out="the kept counts are of an older form (reports count by walking); upgrade or integ --repair rebuilds them" quit 1
 if '$$BUILT(),$data(K) set out="the kept counts are not built (reports count by walking); integ --repair builds them" quit 1
 for i=1:1:$select(n>200:200,1:n) set out=out_D(i)_$char(10)
 set out=out_$select('n:"the kept counts agree with the data",1:n_" kept counts disagree with the data")
 quit n
 ;
 ; Reached by the error trap of KEPT at its own level.
KEPTERR ;
 set $etrap=""
 trollback:$tlevel
 quit -3
