ZEMOWHT9 ;WHMR - tests: kept counts beside filings, integ's recount and repair
 ;;1.0
 ; Run: mumps -run ZEMOWHT9 (see ZEMOWHT for the database it needs). Files, changes and
 ; deletes procedures and patients through ZEMOWHKC and checks after each step that the
 ; kept counts agree with a walk, and that reports 7 and 8 read from them say what they say
 ; when they count by walking.
 do GROUP^ZEMOWHT(9)
 quit
 ;
 ; The group's tests.
RUN9 ;
 new DUZ
 set DUZ=7
 do AGREE("after the seed")
 do FILINGS,PATIENTS,MARKS,ALTERED,ALTEREDPB,UNBUILT,OLDFORM
 quit
 ;
 ; Checks that the kept counts agree with a recount, that the patients report 8 records
 ; from them are those a walk of the procedures finds, and that reports 7 and 8 are the same
 ; text from the kept counts as from a walk (the run-date line aside).
AGREE(when) ;
 new D,K,b,kp,n,r7,r8,w7,w8,wp
 set n="cancelled" if $$RECOUNT^ZEMOWHKC(.K) set n=$$DIFF^ZEMOWHKC(.K,.D)
 do EQ^ZEMOWHT("kept counts agree with a walk "_when,n_" "_$get(D(1)),"0 ")
 do ALLPATS^ZEMOWHRU(.kp,"procs"),WALKPATS(.wp)
 do EQ^ZEMOWHT("the patients with a procedure are the walk's "_when,$$PATSDIFF(.kp,.wp),"")
 do REPORT(7,.r7),REPORT(8,.r8)
 set b=^ZEMOWHK("built") zkill ^ZEMOWHK("built")
 do REPORT(7,.w7),REPORT(8,.w8)
 set ^ZEMOWHK("built")=b
 do EQ^ZEMOWHT("report 7 from the kept counts is the walk's "_when,r7,w7)
 do EQ^ZEMOWHT("report 8 from the kept counts is the walk's "_when,r8,w8)
 quit
 ;
 ; Marks in pats the patient of every procedure, from the zero nodes (no index, no kept word).
WALKPATS(pats) ;
 new ien,x
 kill pats
 set ien=0 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=$piece($get(^(ien,0)),"^") do:x'="" MARK^ZEMOWHRU(.pats,x)
 quit
 ;
 ; Returns "" when a and b mark the same patients, or those only one of them marks.
PATSDIFF(a,b) ;
 new t,u
 do PATSET(.a,.t),PATSET(.b,.u)
 quit $$ONLY(.t,.u,"only kept: ")_$$ONLY(.u,.t,"only walked: ")
 ;
 ; Puts the patients marked in pats as nodes s(patient).
PATSET(pats,s) ;
 new i,w,x
 kill s
 set w="" for  set w=$order(pats(w)) quit:w=""  quit:w="x"  set i=1 for  set i=$zbitfind(pats(w),1,i) quit:'i  set s(w*512+i-2)=""
 set x="" for  set x=$order(pats("x",x)) quit:x=""  set s("="_x)=""
 quit
 ;
 ; Returns label and the nodes of s that u lacks ("" when none).
ONLY(s,u,label) ;
 new t,x
 set t="",x="" for  set x=$order(s(x)) quit:x=""  if '$data(u(x)) set t=t_x_" "
 quit $select(t="":"",1:label_t)
 ;
 ; Returns 1 when the kept words mark patient pat (a number) as having a procedure.
MARKED(pat) ;
 new s
 set s=$get(^ZEMOWHK("PB",pat\512))
 quit $select(s="":0,1:$zbitget(s,pat#512+1))
 ;
 ; Returns in t the text of report type (no criteria) without its run-date line.
REPORT(type,t) ;
 new e,i,p,r
 set e=$$CALL^ZEMOWHT("GETRPT",.r,type,.p,"1"),t=e
 set i="" for  set i=$order(r(i)) quit:i=""  if r(i)'["Run date: " set t=t_"|"_r(i)
 quit
 ;
 ; New procedures of every kind of need, then changes of each counted field, then deletions.
FILINGS ;
 new a,i,ien,pat,x
 set a=$$ANCHOR^ZEMOWHT(),pat=$order(^ZEMO(2,0)),x=^ZEMO(2,pat,0)
 ; pat has a case manager, so open needs move between case managers below.
 for  quit:$piece(x,"^",6)  set pat=$order(^ZEMO(2,pat)),x=^ZEMO(2,pat,0)
 for i=1:1 set x=$piece($text(PROCS+i),";;",2) quit:x=""  set ien(i)=$$NEWPROC^ZEMOWHKC(pat_"^"_$piece(x,"^")_"^"_$$FMADD^ZEMOWHRU(a,$piece(x,"^",2))_"^"_$piece(x,"^",3,4)_"^"_$select($piece(x,"^",5)="":"",1:$$FMADD^ZEMOWHRU(a,$piece(x,"^",5)))_"^"_$piece(x,"^",6))
 do EQ^ZEMOWHT("new procedures on the indexes","AN "_$data(^ZEMO(9002086.1,"AN",$$FMADD^ZEMOWHRU(a,-5),ien(1)))_" AU "_$data(^ZEMO(9002086.1,"AU",ien(3)))_" B "_$data(^ZEMO(9002086.1,"B",pat,ien(2))),"AN 1 AU 1 B 1")
 do AGREE("after new procedures")
 ; Result, type, status, due date and patient changed; then a need closed.
 do PROC^ZEMOWHKC(ien(1),$$SET(ien(1),4,"N"))
 do PROC^ZEMOWHKC(ien(2),$$SET(ien(2),2,5))
 do PROC^ZEMOWHKC(ien(3),$$SET(ien(3),7,"C"))
 do PROC^ZEMOWHKC(ien(4),$$SET(ien(4),6,$$FMADD^ZEMOWHRU(a,20)))
 do PROC^ZEMOWHKC(ien(5),$$SET(ien(5),1,$order(^ZEMO(2,pat))))
 do EQ^ZEMOWHT("a closed need leaves the index","AU "_$data(^ZEMO(9002086.1,"AU",ien(3))),"AU 0")
 do AGREE("after changes")
 ; Deleted: one procedure, and one that was never filed (nothing happens).
 do PROC^ZEMOWHKC(ien(1),"")
 do PROC^ZEMOWHKC(99999999,"")
 do EQ^ZEMOWHT("a deleted procedure is gone with its index nodes",$data(^ZEMO(9002086.1,ien(1)))_$data(^ZEMO(9002086.1,"D",$$FMADD^ZEMOWHRU(a,-40),ien(1))),"00")
 do AGREE("after deletions")
 ; Filed at a number of the caller's, beyond the last: the header follows.
 do PROC^ZEMOWHKC(ien(5)+1000,pat_"^1^"_a_"^P^^^")
 do EQ^ZEMOWHT("a procedure filed at its own number moves the header's last number",$piece(^ZEMO(9002086.1,0),"^",3),ien(5)+1000)
 do AGREE("after a filing at a given number")
 quit
 ;
 ; Returns the zero node of procedure ien with piece pc set to v.
SET(ien,pc,v) ;
 new x
 set x=^ZEMO(9002086.1,ien,0),$piece(x,"^",pc)=v
 quit x
 ;
 ; The fixture's procedures: type^date^result^need^due date^status (dates in days from the
 ; anchor).
PROCS ;
 ;;1^-40^A^C^-5^O
 ;;2^-30^A^B^60^O
 ;;3^-20^U^U^^O
 ;;4^-10^A^T^-1^C
 ;;5^-3^P^^^
 ;;
 ;
 ; Patients: a change of case manager takes the patient's open needs along; pregnancy and
 ; deletion change the counts of its case manager.
PATIENTS ;
 new cm,n,pat,x,y
 set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  quit:$$OPEN^ZEMOWHKC(pat)&$piece(^ZEMO(2,pat,0),"^",6)
 set x=^ZEMO(2,pat,0),cm=$piece(x,"^",6),n=$$OPEN^ZEMOWHKC(pat)
 do OK^ZEMOWHT("a patient with open needs and a case manager found",n>0)
 set y=x,$piece(y,"^",6)=$select(cm=1:2,1:1),$piece(y,"^",7)='$piece(x,"^",7)
 do PAT^ZEMOWHKC(pat,y)
 do AGREE("after a patient's case manager and pregnancy changed")
 set $piece(y,"^",6)=""
 do PAT^ZEMOWHKC(pat,y)
 do AGREE("after a patient lost its case manager")
 do PAT^ZEMOWHKC(pat,"")
 do EQ^ZEMOWHT("a deleted patient leaves its indexes",$data(^ZEMO(2,pat,0))_$data(^ZEMO(2,"B",$piece(y,"^"),pat))_$data(^ZEMO(2,"C",$piece(y,"^",5),pat)),"000")
 do AGREE("after a patient was deleted")
 do PAT^ZEMOWHKC(pat,x)
 do AGREE("after the patient was filed again")
 quit
 ;
 ; The marks of the patients with a procedure: a patient keeps its mark until its last
 ; procedure goes, a procedure moved to another patient moves the mark, a word with no
 ; patient left is removed, and a patient that is not a number is kept by its text.
MARKS ;
 new a,i1,i2,p,q,x
 set a=$$ANCHOR^ZEMOWHT(),p=5000,q=5001
 do PAT^ZEMOWHKC(p,"MARKS,ONE^F^2900101^995000^1^^0^0"),PAT^ZEMOWHKC(q,"MARKS,TWO^F^2900101^995001^1^^0^0")
 do EQ^ZEMOWHT("a patient without procedures is not marked",$$MARKED(p)_$data(^ZEMOWHK("PB",p\512)),"00")
 set i1=$$NEWPROC^ZEMOWHKC(p_"^1^"_a_"^N^^^"),i2=$$NEWPROC^ZEMOWHKC(p_"^2^"_a_"^A^C^"_$$FMADD^ZEMOWHRU(a,30)_"^O")
 do EQ^ZEMOWHT("a new procedure marks its patient",$$MARKED(p)_$$MARKED(q),"10")
 do AGREE("after procedures of a new patient")
 do PROC^ZEMOWHKC(i1,"")
 do EQ^ZEMOWHT("the mark stays while the patient has a procedure",$$MARKED(p),1)
 set x=^ZEMO(9002086.1,i2,0),$piece(x,"^")=q do PROC^ZEMOWHKC(i2,x)
 do EQ^ZEMOWHT("a procedure moved to another patient moves the mark",$$MARKED(p)_$$MARKED(q),"01")
 do AGREE("after a procedure moved to another patient")
 do PROC^ZEMOWHKC(i2,"")
 do EQ^ZEMOWHT("the last procedure takes the mark and its word",$$MARKED(q)_$data(^ZEMOWHK("PB",q\512)),"00")
 set i1=$$NEWPROC^ZEMOWHKC("X1^1^"_a_"^N^^^")
 do EQ^ZEMOWHT("a patient that is not a number is kept by its text",$get(^ZEMOWHK("PX","X1")),1)
 do AGREE("after a procedure of a patient that is not a number")
 do PROC^ZEMOWHKC(i1,"")
 do EQ^ZEMOWHT("its last procedure takes it",$data(^ZEMOWHK("PX","X1")),0)
 do PAT^ZEMOWHKC(p,""),PAT^ZEMOWHKC(q,"")
 do AGREE("after the marks' procedures were deleted")
 quit
 ;
 ; integ's call-in: a count altered on purpose is reported; repair makes them agree again.
ALTERED ;
 new k,n,out
 set k=$order(^ZEMOWHK("P",""))
 set ^ZEMOWHK("P",k)=^ZEMOWHK("P",k)+2,^ZEMOWHK("M",0,1)=^ZEMOWHK("M",0,1)-1,^ZEMOWHK("P","999^Z^O")=1
 set n=$$KEPT^ZEMOWHKC(0,.out)
 do EQ^ZEMOWHT("integ finds the counts altered on purpose",n,3)
 do OK^ZEMOWHT("integ names a count altered on purpose",out[("procedures of type "_$piece(k,"^")_", result "_$select($piece(k,"^",2)="":"(none)",1:$piece(k,"^",2))))
 do OK^ZEMOWHT("integ names a count that has no entries",out["procedures of type 999, result Z, need status O: kept 1, counted 0")
 do OK^ZEMOWHT("integ names a patient count",out["patients of case manager 0: kept ")
 do EQ^ZEMOWHT("repair rebuilds them",$$KEPT^ZEMOWHKC(1,.out)_" "_out,"0 rebuilt the kept counts")
 do EQ^ZEMOWHT("integ after repair",$$KEPT^ZEMOWHKC(0,.out)_" "_out,"0 the kept counts agree with the data")
 do EQ^ZEMOWHT("upgrade leaves built counts alone",$$KEPT^ZEMOWHKC(2,.out)_" "_out,"0 the kept counts are built")
 do AGREE("after repair")
 quit
 ;
 ; integ's call-in on the words of the patients with a procedure: a patient's bit cleared,
 ; a word of patients that have none, and a word that is not one are each reported.
ALTEREDPB ;
 new n,out,pat,w
 set pat=$order(^ZEMO(9002086.1,"B",0)),w=pat\512
 set ^ZEMOWHK("PB",w)=$zbitset(^ZEMOWHK("PB",w),pat#512+1,0)
 set ^ZEMOWHK("PB",999)=$zbitset($zbitstr(512,0),5,1),^ZEMOWHK("PB",998)="x"
 set n=$$KEPT^ZEMOWHKC(0,.out)
 do EQ^ZEMOWHT("integ finds the words altered on purpose",n,3)
 do OK^ZEMOWHT("integ names the patient whose bit was cleared",out[("first differing patient "_pat_$char(10)))
 do OK^ZEMOWHT("integ names a word of patients without procedures",out["patients with a procedure 511488 to 511999: kept 1, counted 0, first differing patient 511492")
 do OK^ZEMOWHT("integ names a word that is not one",out["patients with a procedure 510976 to 511487: the kept word is not a word of 512 bits")
 do EQ^ZEMOWHT("repair rebuilds the words",$$KEPT^ZEMOWHKC(1,.out)_" "_out,"0 rebuilt the kept counts")
 do AGREE("after the words were repaired")
 quit
 ;
 ; Counts of the form before the patients with a procedure were kept: reports count by
 ; walking (the same text and patients), integ says so, upgrade rebuilds them.
OLDFORM ;
 new kp,out,wp
 do ALLPATS^ZEMOWHRU(.kp,"procs")
 kill ^ZEMOWHK("built","form"),^ZEMOWHK("PB"),^ZEMOWHK("PX")
 do ALLPATS^ZEMOWHRU(.wp,"procs")
 do EQ^ZEMOWHT("older counts: the patients with a procedure are walked",$$PATSDIFF(.kp,.wp),"")
 do EQ^ZEMOWHT("integ: counts of an older form",$$KEPT^ZEMOWHKC(0,.out)_" "_out,"1 the kept counts are of an older form (reports count by walking); upgrade or integ --repair rebuilds them")
 do EQ^ZEMOWHT("upgrade rebuilds counts of an older form",$$KEPT^ZEMOWHKC(2,.out)_" "_out,"0 built the kept counts")
 do AGREE("after upgrade of an older form")
 quit
 ;
 ; Counts that were never built: integ says so, upgrade builds them, report 8 walks meanwhile.
UNBUILT ;
 new out,r,w
 do REPORT(8,.r)
 kill ^ZEMOWHK
 do REPORT(8,.w)
 do EQ^ZEMOWHT("report 8 without kept counts walks",w,r)
 do EQ^ZEMOWHT("integ: counts never built",$$KEPT^ZEMOWHKC(0,.out),1)
 do EQ^ZEMOWHT("upgrade builds them",$$KEPT^ZEMOWHKC(2,.out)_" "_out,"0 built the kept counts")
 do AGREE("after upgrade")
 quit
