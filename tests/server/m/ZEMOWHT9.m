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
 do FILINGS,PATIENTS,ALTERED,UNBUILT
 quit
 ;
 ; Checks that the kept counts agree with a recount and that reports 7 and 8 are the same
 ; text from the kept counts as from a walk (the run-date line aside).
AGREE(when) ;
 new D,K,b,n,r7,r8,w7,w8
 set n="cancelled" if $$RECOUNT^ZEMOWHKC(.K) set n=$$DIFF^ZEMOWHKC(.K,.D)
 do EQ^ZEMOWHT("kept counts agree with a walk "_when,n_" "_$get(D(1)),"0 ")
 do REPORT(7,.r7),REPORT(8,.r8)
 set b=^ZEMOWHK("built") kill ^ZEMOWHK("built")
 do REPORT(7,.w7),REPORT(8,.w8)
 set ^ZEMOWHK("built")=b
 do EQ^ZEMOWHT("report 7 from the kept counts is the walk's "_when,r7,w7)
 do EQ^ZEMOWHT("report 8 from the kept counts is the walk's "_when,r8,w8)
 quit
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
