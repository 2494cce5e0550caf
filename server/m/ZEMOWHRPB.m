ZEMOWHRPB ;WHMR - register snapshot reports
 ;;1.0
 ; Register counts per community: patients^pregnant^abnormal history^open needs^past due.
 ; Report 3 may save them as a snapshot (P("BWA")="1"); report 4 shows snapshot P("BWDT")
 ; beside today's counts (P("PFLAG")="1"; otherwise the snapshot alone).
 quit
 ;
 ; Counts the register per community into cnt(community) as of FileMan date asof, marking
 ; in pats the patients counted. Returns 0 when cancelled.
COUNTS(cnt,asof,pats) ;
 new c,d,ien,k,pat,tot,x,y
 kill cnt
 set c=0,k=0,tot=$$FILECNT^ZEMOWHRU(2)
 for  set c=$order(^ZEMO(9999999.05,c)) quit:'c  set cnt(c)="0^0^0^0^0"
 set c=""
 for  set c=$order(^ZEMO(2,"C",c)) quit:c=""  quit:k<0  set pat="" for  set pat=$order(^ZEMO(2,"C",c,pat)) quit:pat=""  do  quit:k<0
 . set k=k+1 if k#500=0,$$TICK^ZEMOWHRU(k,tot) set k=-1 quit
 . set x=$get(^ZEMO(2,pat,0)) quit:x=""
 . do MARK^ZEMOWHRU(.pats,pat)
 . set y=$get(cnt(c),"0^0^0^0^0")
 . set $piece(y,"^")=$piece(y,"^")+1
 . if $piece(x,"^",7) set $piece(y,"^",2)=$piece(y,"^",2)+1
 . if $piece(x,"^",8) set $piece(y,"^",3)=$piece(y,"^",3)+1
 . set cnt(c)=y
 if k<0 quit 0
 set d=""
 for  set d=$order(^ZEMO(9002086.1,"AN",d)) quit:d=""  quit:k<0  set ien="" for  set ien=$order(^ZEMO(9002086.1,"AN",d,ien)) quit:ien=""  do  quit:k<0
 . set k=k+1 if k#500=0,$$TICK^ZEMOWHRU(k,tot) set k=-1 quit
 . do NEED(.cnt,ien,d<asof,.pats)
 if k<0 quit 0
 set ien=""
 for  set ien=$order(^ZEMO(9002086.1,"AU",ien)) quit:ien=""  do NEED(.cnt,ien,0,.pats)
 quit 1
 ;
 ; Counts the open need of procedure ien (past due when late) for its patient's community
 ; and marks the patient in pats.
NEED(cnt,ien,late,pats) ;
 new c,pat,y
 set pat=+$get(^ZEMO(9002086.1,ien,0)),c=$piece($get(^ZEMO(2,pat,0)),"^",5)
 if c="" quit
 do MARK^ZEMOWHRU(.pats,pat)
 set y=$get(cnt(c),"0^0^0^0^0")
 set $piece(y,"^",4)=$piece(y,"^",4)+1
 if late set $piece(y,"^",5)=$piece(y,"^",5)+1
 set cnt(c)=y
 quit
 ;
 ; Report 3: the register counts of today, saved as a snapshot when P("BWA") is "1".
REG(RESULT,P,unlimited) ;
 new R,c,cnt,h,ien,now,pats,save
 do RSTART^ZEMOWHRU(.RESULT,.R,"WOMEN'S HEALTH REGISTER SNAPSHOT",unlimited)
 set save=$get(P("BWA"))="1"
 do LINE^ZEMOWHRU(.RESULT,.R,"Counts as of: "_$$FMTE^ZEMOWHRU($$TODAY^ZEMOWHRU()))
 do LINE^ZEMOWHRU(.RESULT,.R,"Save snapshot: "_$select(save:"YES",1:"NO"))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 if '$$COUNTS(.cnt,$$TODAY^ZEMOWHRU(),.pats) do RCANCEL^ZEMOWHRU(.RESULT) quit
 do HEAD(.RESULT,.R,0)
 do ROWS(.RESULT,.R,.cnt,"",0)
 do DISCLOSE^ZEMOWHRU(.pats)
 if 'save do SERIES quit
 set now=$$NOW^ZEMOWHRU()
 set ien=$$SAVE(.cnt,now)
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 do LINE^ZEMOWHRU(.RESULT,.R,"Snapshot saved as entry "_ien_": "_$piece(^ZEMO(9002086.71,ien,0),"^"))
 do SERIES
 quit
 ;
 ; Saves the counts cnt as a snapshot taken at now; returns its entry number.
SAVE(cnt,now) ;
 new c,ien,name
 set name="Register snapshot "_$$FMISO^ZEMOWHRU(now)_" "_$extract($piece(now,".",2)_"0000",1,2)_":"_$extract($piece(now,".",2)_"0000",3,4)
 tstart ():serial
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.71)
 set ^ZEMO(9002086.71,ien,0)=name_"^"_now_"^Register counts, "_$$FMTE^ZEMOWHRU(now)_"^"_$get(DUZ)_"^3"
 set ^ZEMO(9002086.71,"B",name,ien)=""
 set c="" for  set c=$order(cnt(c)) quit:c=""  set ^ZEMO(9002086.71,ien,1,c)=cnt(c)
 set $piece(^ZEMO(9002086.71,0),"^",1,2)="WH SNAPSHOT^9002086.71"
 tcommit
 quit ien
 ;
 ; Writes the column headings: the counts alone, or then/now pairs when compare.
HEAD(RESULT,R,compare) ;
 new h
 if 'compare do
 . set h(1)=$$LJ^ZEMOWHRU("Community",20)_$justify("Patients",10)_$justify("Pregnant",10)_$justify("Abn Hist",10)_$justify("Open Tx",10)_$justify("Past Due",10)
 else  do
 . set h(1)=$$LJ^ZEMOWHRU("",20)_$justify("Patients",14)_$justify("Pregnant",14)_$justify("Open Tx",14)_$justify("Past Due",14)
 . set h(2)=$$LJ^ZEMOWHRU("Community",20)_$$PAIR("Then","Now")_$$PAIR("Then","Now")_$$PAIR("Then","Now")_$$PAIR("Then","Now")
 set h($order(h(""),-1)+1)=$translate($justify("",$length(h(1)))," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 quit
 ;
 ; Returns a then/now column pair.
PAIR(a,b) ;
 quit $justify(a,7)_$justify(b,7)
 ;
 ; Writes one row per community of cnt in name order (and now, when compare), then totals.
ROWS(RESULT,R,cnt,now,compare) ;
 new c,i,line,name,t,u,x,y
 set name=""
 do TCOLS^ZEMOWHRU($select(compare:"Community,Patients then,Patients now,Pregnant then,Pregnant now,Open Tx then,Open Tx now,Past Due then,Past Due now",1:"Community,Patients,Pregnant,Abn Hist,Open Tx,Past Due"))
 for  set name=$order(^ZEMO(9999999.05,"B",name)) quit:name=""  set c="" for  set c=$order(^ZEMO(9999999.05,"B",name,c)) quit:c=""  do
 . set x=$get(cnt(c),"0^0^0^0^0"),y=$get(now(c),"0^0^0^0^0")
 . for i=1:1:5 set t(i)=$get(t(i))+$piece(x,"^",i),u(i)=$get(u(i))+$piece(y,"^",i)
 . do TROW^ZEMOWHRU(name)
 . if 'compare for i=1:1:5 do TVAL^ZEMOWHRU($piece(x,"^",i))
 . if compare for i=1,2,4,5 do TVAL^ZEMOWHRU($piece(x,"^",i)),TVAL^ZEMOWHRU($piece(y,"^",i))
 . do LINE^ZEMOWHRU(.RESULT,.R,$$LJ^ZEMOWHRU(name,20)_$$COLS(x,y,compare))
 set x="",y=""
 for i=1:1:5 set $piece(x,"^",i)=+$get(t(i)),$piece(y,"^",i)=+$get(u(i))
 do LINE^ZEMOWHRU(.RESULT,.R,$translate($justify("",$select(compare:76,1:70))," ","-"))
 do LINE^ZEMOWHRU(.RESULT,.R,$$LJ^ZEMOWHRU("TOTAL",20)_$$COLS(x,y,compare))
 quit
 ;
 ; Returns the count columns of x (snapshot) and y (now).
COLS(x,y,compare) ;
 new i,line
 set line=""
 if 'compare for i=1:1:5 set line=line_$justify($piece(x,"^",i),10)
 if compare for i=1,2,4,5 set line=line_$$PAIR($piece(x,"^",i),$piece(y,"^",i))
 quit line
 ;
 ; Report 4: snapshot P("BWDT") beside today's counts.
CMP(RESULT,P,unlimited) ;
 new R,c,cnt,compare,ien,now,pats,x
 do RSTART^ZEMOWHRU(.RESULT,.R,"REGISTER SNAPSHOT COMPARISON",unlimited)
 set ien=$get(P("BWDT")),compare=$get(P("PFLAG"))="1"
 if ien="" do NOREPORT^ZEMOWHRU(.RESULT,.R,$$TEXT^ZEMOWHER("NOSNAP")) quit
 if '$$CANON^ZEMOWHRU(ien) do NOREPORT^ZEMOWHRU(.RESULT,.R,"snapshot "_ien_" "_$$TEXT^ZEMOWHER("SNAPGONE")) quit
 if '$data(^ZEMO(9002086.71,ien,0)) do NOREPORT^ZEMOWHRU(.RESULT,.R,"snapshot "_ien_" "_$$TEXT^ZEMOWHER("SNAPGONE")) quit
 set x=^ZEMO(9002086.71,ien,0)
 do LINE^ZEMOWHRU(.RESULT,.R,"Snapshot: "_$piece(x,"^")_" ("_$$FMTE^ZEMOWHRU($piece(x,"^",2))_")")
 do LINE^ZEMOWHRU(.RESULT,.R,$select(compare:"Compared with the counts of "_$$FMTE^ZEMOWHRU($$TODAY^ZEMOWHRU()),1:"Snapshot counts only"))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 set c="" for  set c=$order(^ZEMO(9002086.71,ien,1,c)) quit:c=""  set cnt(c)=^(c)
 if compare,'$$COUNTS(.now,$$TODAY^ZEMOWHRU(),.pats) do RCANCEL^ZEMOWHRU(.RESULT) quit
 do HEAD(.RESULT,.R,compare)
 do ROWS(.RESULT,.R,.cnt,.now,compare)
 ; A snapshot's own counts name no patient of today: the run that saved it recorded them.
 do DISCLOSE^ZEMOWHRU(.pats)
 do SERIES
 quit
 ;
 ; Adds to the staged table the figures of every saved register snapshot in date order: one
 ; group for the whole register, then one per community in name order.
SERIES ;
 new c,d,g,i,ien,name,o,s,t,x
 set ien=0 for  set ien=$order(^ZEMO(9002086.71,ien)) quit:'ien  set d=$piece($get(^ZEMO(9002086.71,ien,0)),"^",2) set:d'="" o(d,ien)=""
 quit:'$data(o)
 do SCOLS^ZEMOWHRU("Snapshot,Patients,Pregnant,Abn Hist,Open Tx,Past Due")
 do SGRP^ZEMOWHRU("All communities")
 set d="" for  set d=$order(o(d)) quit:d=""  set ien="" for  set ien=$order(o(d,ien)) quit:ien=""  do
 . kill t set c="" for  set c=$order(^ZEMO(9002086.71,ien,1,c)) quit:c=""  set x=^(c) for i=1:1:5 set t(i)=$get(t(i))+$piece(x,"^",i)
 . do SROW^ZEMOWHRU($$FMTE^ZEMOWHRU(d)) for i=1:1:5 do TVAL^ZEMOWHRU($get(t(i)))
 set name="" for  set name=$order(^ZEMO(9999999.05,"B",name)) quit:name=""  set c="" for  set c=$order(^ZEMO(9999999.05,"B",name,c)) quit:c=""  do
 . do SGRP^ZEMOWHRU(name)
 . set d="" for  set d=$order(o(d)) quit:d=""  set ien="" for  set ien=$order(o(d,ien)) quit:ien=""  do
 . . set x=$get(^ZEMO(9002086.71,ien,1,c),"0^0^0^0^0")
 . . do SROW^ZEMOWHRU($$FMTE^ZEMOWHRU(d)) for i=1:1:5 do TVAL^ZEMOWHRU($piece(x,"^",i))
 quit
