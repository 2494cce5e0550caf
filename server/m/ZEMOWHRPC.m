ZEMOWHRPC ;WHMR - treatment need reports: past due needs, case manager workload
 ;;1.0
 ; Past due criteria (list P): P("BWA") "1" adds needs not yet determined; P("BWDDATE") the
 ; past due date (needs due before it; empty or 0 means today); P("BWB") "1" date
 ; delinquent order, "2" patient name order; P("BWCC",id) communities, P("BWE",id) case
 ; managers ("ALL" every entry). Needs are found through the due date index "AN" and the
 ; undetermined index "AU"; rows are sorted in a local array (see PASTDUE).
 quit
 ;
 ; Report 5: open treatment needs past due. Each row is staged with its text in the local
 ; array X (see STAGE) and printed from there. In date order the index gives the due dates
 ; in order, so only one due date's rows are staged at a time; the name order and the
 ; undetermined needs stage all their rows. A staged row's text is the string that RESULT
 ; then holds, not a copy: staging adds the array's nodes, no more than the report itself.
PASTDUE(RESULT,P,unlimited) ;
 new D,R,X,XS,XU,a,allc,allm,asof,b,b24,b7,c,cms,comms,d,due,e,err,h,h0,ien,k,n,name,npat,order,pat,pats,pd,ptot,s,sec,t,undet,v,w,x,y,z
 do RSTART^ZEMOWHRU(.RESULT,.R,"PAST DUE TREATMENT NEEDS",unlimited)
 set undet=$get(P("BWA"))="1",asof=$get(P("BWDDATE")),order=$get(P("BWB"),"1"),err=""
 if asof=""!(asof="0") set asof=$$TODAY^ZEMOWHRU()
 if '$$VALIDFM^ZEMOWHRU(asof) set err=$$TEXT^ZEMOWHER("BADASOF")_" "_asof
 if err="",order'="1",order'="2" set err=$$TEXT^ZEMOWHER("BADORDER")
 if err="",'$$LISTGET^ZEMOWHRU(.P,"BWCC",9999999.05,.comms) set err=$$TEXT^ZEMOWHER("BADCOMMS")
 if err="",'$$LISTGET^ZEMOWHRU(.P,"BWE",9002086.01,.cms) set err=$$TEXT^ZEMOWHER("BADCMS")
 if err'="" do NOREPORT^ZEMOWHRU(.RESULT,.R,err) quit
 set asof=asof\1
 do LINE^ZEMOWHRU(.RESULT,.R,"Needs due before: "_$$FMTE^ZEMOWHRU(asof))
 do LINE^ZEMOWHRU(.RESULT,.R,"Include undetermined needs: "_$select(undet:"YES",1:"NO"))
 do LINE^ZEMOWHRU(.RESULT,.R,"Order: "_$select(order=1:"date delinquent (earliest first)",1:"patient name"))
 do LINEW^ZEMOWHRU(.RESULT,.R,"Communities: ",$$LISTNAMES^ZEMOWHRU(.comms,9999999.05,"All Communities"))
 do LINEW^ZEMOWHRU(.RESULT,.R,"Case managers: ",$$LISTNAMES^ZEMOWHRU(.cms,9002086.01,"All Case Managers"))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 set h(1)=$$LJ^ZEMOWHRU("Patient",24)_$$LJ^ZEMOWHRU("Chart",7)_$$LJ^ZEMOWHRU("Proc",6)_$$LJ^ZEMOWHRU("Proc Date",11)_$$LJ^ZEMOWHRU("Need",14)_$$LJ^ZEMOWHRU("Due Date",11)_$justify("Days",6)
 set h(2)=$translate($justify("",79)," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 set allc='$data(comms)!$data(comms("ALL")),allm='$data(cms)!$data(cms("ALL"))
 set k=0,npat=0,n("S")=0,D=$$FMTH^ZEMOWHRU(asof),z=$$CONT^ZEMOWHRU(),b24=$justify("",24),b7=$justify("",7)
 ; Progress: the needs walked of those the kept counts know of, or without the undetermined
 ; ones the days of the due dates walked.
 set h0="",ptot=$select(undet:$$NEEDCNT^ZEMOWHRU(asof),1:$$IXDAYS^ZEMOWHRU("AN","",asof,.h0))
 set d="",sec="S"
 for  set d=$order(^ZEMO(9002086.1,"AN",d)) quit:d=""  quit:d'<asof  do  quit:k<0
 . set ien="" for  set ien=$order(^ZEMO(9002086.1,"AN",d,ien)) quit:ien=""  set k=k+1 do STAGE if k#500=0,$$TICK^ZEMOWHRU($select(h0="":k,1:$$FMTH^ZEMOWHRU(d)-h0),ptot) set k=-1 quit
 . if order=1,k'<0 set n("S")=n("S")+$$EMIT(.RESULT,.R,.XS,"",.k,1)
 if order=2,k'<0 set n("S")=$$EMIT(.RESULT,.R,.X,"S",.k)
 set sec="U",order=1
 if undet,k'<0 set ien="" for  set ien=$order(^ZEMO(9002086.1,"AU",ien)) quit:ien=""  set k=k+1 do STAGE if k#500=0,$$TICK^ZEMOWHRU(k,ptot) set k=-1 quit
 if k<0 do RCANCEL^ZEMOWHRU(.RESULT) quit
 do DISCLOSE^ZEMOWHRU(.pats) kill pats
 if 'n("S") do LINE^ZEMOWHRU(.RESULT,.R,"No treatment needs are past due.")
 if undet do  if k<0 do RCANCEL^ZEMOWHRU(.RESULT) quit
 . do LINE^ZEMOWHRU(.RESULT,.R,"")
 . do LINE^ZEMOWHRU(.RESULT,.R,"UNDETERMINED NEEDS"),RSECT^ZEMOWHRU(.R,"UNDETERMINED NEEDS")
 . set n("U")=$$EMIT(.RESULT,.R,.XU,"",.k,1) quit:k<0
 . if 'n("U") do LINE^ZEMOWHRU(.RESULT,.R,"No undetermined needs.")
 do RSECT^ZEMOWHRU(.R,"")
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 do LINE^ZEMOWHRU(.RESULT,.R,"Past due needs: "_n("S"))
 if undet do LINE^ZEMOWHRU(.RESULT,.R,"Undetermined needs: "_n("U"))
 do LINE^ZEMOWHRU(.RESULT,.R,"Patients: "_npat)
 quit
 ;
 ; Stages need ien (PASTDUE's locals) in section sec of X when its patient is chosen: sorted
 ; by due date then name (order 1) or by name then due date (order 2), the node holding the
 ; row as it is printed (by name alone in date order: the rows of one due date are staged
 ; and written together; the undetermined needs have no due date). comms and cms are the chosen communities and case managers, allc
 ; and allm 1 when every one is. D holds the columns formatted so far (by procedure type,
 ; procedure date, need code and due date; a formatted column is never empty, so one $get
 ; both finds and fetches it), D itself the horolog of the as-of date; every column is cut
 ; and padded in characters as LJ^ZEMOWHRU does, ASCII text (z its continuation bytes) here
 ; without a call. pats marks the patients staged and npat counts them: a patient number is
 ; a bit of the string pats(number\512) of 512 bits (a few hundred short strings, where a
 ; node per patient would make a tree of them all, slow to search), any other patient text
 ; a node pats("x",text).
STAGE ;
 set x=$get(^ZEMO(9002086.1,ien,0)) quit:x=""
 set pat=$piece(x,"^"),y=$get(^ZEMO(2,+pat,0)) quit:y=""
 if 'allc,'$data(comms($piece(y,"^",5))) quit
 if 'allm,'$data(cms(+$piece(y,"^",6))) quit
 set t=+$piece(x,"^",2),pd=$piece(x,"^",3),c=$piece(x,"^",5),due=$piece(x,"^",6),name=$piece(y,"^")
 set a=$get(D("t",t)) if a="" set a=$$LJ^ZEMOWHRU($piece($get(^ZEMO(9002086.2,t,0)),"^",2),6),D("t",t)=a
 set b=$get(D("p",pd)) if b="" set b=$$LJ^ZEMOWHRU($$SHORT(pd),11),D("p",pd)=b
 set e=$get(D("n",c)) if e="" set e=$$LJ^ZEMOWHRU($$NEED(c),14),D("n",c)=e
 set w=$get(D("d",due)) if w="" set w=$select(due="":$$LJ^ZEMOWHRU("UNKNOWN",11)_$justify("",6),1:$$LJ^ZEMOWHRU($$SHORT(due),11)_$justify(D-$$FMTH^ZEMOWHRU(due),6)),D("d",due)=w
 ; The row is made by one concatenation: a string of its own, no pieces left over.
 set v=$piece(y,"^",4)
 set s=$select($translate(name,z)=name:$extract(name_b24,1,24),1:$$LJ^ZEMOWHRU(name,24))_$select($translate(v,z)=v:$extract(v_b7,1,7),1:$$LJ^ZEMOWHRU(v,7))_a_b_e_w
 if sec="U" set XU(name,ien)=s
 else  if order=1 set XS(name,ien)=s
 else  set X(sec,name,+due,ien)=s
 if pat'?1.15N!($extract(pat)="0") set:'$data(pats("x",pat)) pats("x",pat)="",npat=npat+1 quit
 set w=pat\512,s=$get(pats(w)) set:s="" s=$zbitstr(512,0)
 if '$zbitget(s,pat#512+1) set pats(w)=$zbitset(s,pat#512+1,1),npat=npat+1
 quit
 ;
 ; Writes the staged rows of section sec of X and removes them; returns how many. k counts
 ; rows for the cancel check, as the walks do: -1 when cancelled. The rows are
 ; X(sec,a,b,entry), or X(a,entry) when flat (sec then unused). A report of one unlimited page never
 ; breaks, so its rows go to RESULT without LINE.
EMIT(RESULT,R,X,sec,k,flat) ;
 new a,b,ien,l,n
 set n=0,a="",l=R("n")
 if $get(flat) for  set a=$order(X(a)) quit:a=""!(k<0)  set ien="" for  set ien=$order(X(a,ien)) quit:ien=""  set k=k+1 set:k#500=0 k=$select($$CANCELED^ZEMOWHDI():-1,1:k) quit:k<0  set n=n+1 do:R("max") LINE^ZEMOWHRU(.RESULT,.R,X(a,ien)) set:'R("max") l=l+1,RESULT(l)=X(a,ien)
 if '$get(flat) for  set a=$order(X(sec,a)) quit:a=""!(k<0)  set b="" for  set b=$order(X(sec,a,b)) quit:b=""!(k<0)  set ien="" for  set ien=$order(X(sec,a,b,ien)) quit:ien=""  set k=k+1 set:k#500=0 k=$select($$CANCELED^ZEMOWHDI():-1,1:k) quit:k<0  set n=n+1 do:R("max") LINE^ZEMOWHRU(.RESULT,.R,X(sec,a,b,ien)) if 'R("max") set l=l+1,RESULT(l)=X(sec,a,b,ien)
 if 'R("max") set R("n")=l,R("page")=R("page")+n
 if $get(flat) kill X
 else  kill X(sec)
 quit $select(k<0:-1,1:n)
 ;
 ; Returns FileMan date fm as MM/DD/YYYY.
SHORT(fm) ;
 if '$$VALIDFM^ZEMOWHRU(fm) quit ""
 quit $zdate($$FMTH^ZEMOWHRU(fm),"MM/DD/YEAR")
 ;
 ; Returns the name of treatment need code c.
NEED(c) ;
 quit $piece($piece(";C:COLPOSCOPY;B:BIOPSY;T:TREATMENT;R:REPEAT PROC;U:UNDETERMINED",";"_c_":",2),";")
 ;
 ; Report 7: each case manager's patients, pregnant patients, open needs and needs past due.
 ; The first three are the kept counts of ZEMOWHKC (counted by walking when they were never
 ; built); the needs past due today are counted on the due date index up to today. Every
 ; patient on file is counted (those without a case manager too), so every one is recorded.
CMGR(RESULT,P,unlimited) ;
 new R,T,cm,d,h,h0,i,ien,k,kept,line,name,pat,pats,ptot,today,tot,x
 do RSTART^ZEMOWHRU(.RESULT,.R,"CASE MANAGER WORKLOAD",unlimited)
 set today=$$TODAY^ZEMOWHRU()
 do LINE^ZEMOWHRU(.RESULT,.R,"Past due as of: "_$$FMTE^ZEMOWHRU(today))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 tstart ():serial
 kill T set kept=$$BUILT^ZEMOWHKC()
 if kept merge T=^ZEMOWHK("M")
 tcommit
 set k=0
 if 'kept do CMWALK(.T,.k)
 if k<0 do RCANCEL^ZEMOWHRU(.RESULT) quit
 ; Progress from the kept counts: the days of the due dates walked up to today (counting by
 ; walking, the needs walked).
 set d="",h0="",ptot=$select(kept:$$IXDAYS^ZEMOWHRU("AN","",today,.h0),1:"")
 for  set d=$order(^ZEMO(9002086.1,"AN",d)) quit:d=""  quit:k<0  quit:kept&(d'<today)  set ien="" for  set ien=$order(^ZEMO(9002086.1,"AN",d,ien)) quit:ien=""  do  quit:k<0
 . set k=k+1 if k#500=0,$$TICK^ZEMOWHRU($select(h0="":k,1:$$FMTH^ZEMOWHRU(d)-h0),ptot) set k=-1 quit
 . set cm=+$piece($get(^ZEMO(2,+$get(^ZEMO(9002086.1,ien,0)),0)),"^",6)
 . if 'kept set T(cm,3)=$get(T(cm,3))+1
 . if d<today set T(cm,4)=$get(T(cm,4))+1
 if k<0 do RCANCEL^ZEMOWHRU(.RESULT) quit
 if 'kept set ien="" for  set ien=$order(^ZEMO(9002086.1,"AU",ien)) quit:ien=""  set cm=+$piece($get(^ZEMO(2,+$get(^ZEMO(9002086.1,ien,0)),0)),"^",6),T(cm,3)=$get(T(cm,3))+1
 set h(1)=$$LJ^ZEMOWHRU("Case Manager",28)_$justify("Patients",10)_$justify("Pregnant",10)_$justify("Open Tx",10)_$justify("Past Due",10)
 set h(2)=$translate($justify("",68)," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 do TCOLS^ZEMOWHRU("Case Manager,Patients,Pregnant,Open Tx,Past Due")
 set name=""
 for  set name=$order(^ZEMO(9002086.01,"B",name)) quit:name=""  set cm="" for  set cm=$order(^ZEMO(9002086.01,"B",name,cm)) quit:cm=""  do LINE^ZEMOWHRU(.RESULT,.R,$$CMROW(name,cm,.T))
 do LINE^ZEMOWHRU(.RESULT,.R,$$CMROW("(no case manager)",0,.T))
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 set cm="" for  set cm=$order(T(cm)) quit:cm=""  for i=1:1:4 set tot("tot",i)=$get(tot("tot",i))+$get(T(cm,i))
 do LINE^ZEMOWHRU(.RESULT,.R,$$CMROW("TOTAL","tot",.tot))
 do ALLPATS^ZEMOWHRU(.pats,"file"),DISCLOSE^ZEMOWHRU(.pats)
 quit
 ;
 ; Counts each case manager's patients and pregnant patients into T(cm,1) and T(cm,2) by
 ; walking the patients; k -1 when cancelled.
CMWALK(T,k) ;
 new cm,pat,x
 set pat=0
 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  set x=^(pat,0) do  quit:k<0
 . set k=k+1 if k#500=0,$$TICK^ZEMOWHRU(k,"") set k=-1 quit
 . set cm=+$piece(x,"^",6)
 . set T(cm,1)=$get(T(cm,1))+1
 . if $piece(x,"^",7) set T(cm,2)=$get(T(cm,2))+1
 quit
 ;
 ; Returns the row of case manager cm; stages it in the table unless it is the total.
CMROW(name,cm,T) ;
 new i,line
 set line=$$LJ^ZEMOWHRU(name,28)
 for i=1:1:4 set line=line_$justify(+$get(T(cm,i)),10)
 if cm'="tot" do TROW^ZEMOWHRU(name) for i=1:1:4 do TVAL^ZEMOWHRU($get(T(cm,i)))
 quit line
