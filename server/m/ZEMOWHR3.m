ZEMOWHR3 ;WHMR - general retrieval definition entries (file 9002086.88)
 ;;1.0
 ; Entry: ^ZEMO(9002086.88,ien,0)=.01 name^.02 save logic (1/0)^.03 report name^.04 separate
 ;   page (1/0)^.05 count type (T, S, D)^.06 report type (P, R)^.07 sort item^.08 sort item
 ;   text^.09 owner (user number)^.1 created (FileMan date/time)
 ; Print items: ^ZEMO(9002086.88,ien,"P",seq)=item^width, ^ZEMO(9002086.88,ien,"P","B",item,seq)=""
 ; Screen items: ^ZEMO(9002086.88,ien,"S",seq)=item, values ^ZEMO(9002086.88,ien,"S",seq,1,key),
 ;   ^ZEMO(9002086.88,ien,"S","B",item,seq)=""
 ; Index "B" by .01; "AT" created,ien for temporary entries (save logic not "1"), which are
 ; purged once older than $$PURGEDAYS. Only the owner changes or deletes an entry; a saved
 ; definition (save logic "1") is never deleted here. Filing replies "1", or "0^reason".
 quit
 ;
 ; Days after which an abandoned temporary entry is purged.
PURGEDAYS() quit 3
 ;
 ; Longest text value filed.
MAXLEN() quit 200
 ;
 ; Longest item identifier looked up (a global subscript must stay within the key size).
MAXITEM() quit 200
 ;
 ; Most values of one screen item.
MAXVALS() quit 10000
 ;
 ; ZEMOWHR3 CREATMP: creates a temporary entry of report type code type ("P" or "R") for user
 ; (who must be the caller). RESULT "1^ien", or "0^reason".
CREATMP(RESULT,user,type) ;
 new ien,name,now
 if $get(user)=""!(user'=$get(DUZ))!'$get(DUZ) set RESULT="0^"_$$TEXT^ZEMOWHER("NOTYOU") quit
 if type'="P",type'="R" set RESULT="0^"_$$TEXT^ZEMOWHER("BADTYPE") quit
 do PURGE
 set now=$$NOW^ZEMOWHRU()
 tstart ():serial
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.88)
 set name="WH GR "_ien
 set ^ZEMO(9002086.88,ien,0)=name_"^0^^0^D^"_type_"^^^"_DUZ_"^"_now
 set ^ZEMO(9002086.88,"B",name,ien)="",^ZEMO(9002086.88,"AT",now,ien)=""
 set $piece(^ZEMO(9002086.88,0),"^",1,2)="WH REPORT DEFINITION^9002086.88"
 tcommit
 set RESULT="1^"_ien
 quit
 ;
 ; Deletes the temporary entries created more than $$PURGEDAYS ago.
PURGE ;
 new cut,ien,t
 set cut=$$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),-$$PURGEDAYS())
 set t=""
 for  set t=$order(^ZEMO(9002086.88,"AT",t)) quit:t=""  quit:t'<cut  do
 . set ien="" for  set ien=$order(^ZEMO(9002086.88,"AT",t,ien)) quit:ien=""  do
 . . tstart ():serial
 . . if $piece($get(^ZEMO(9002086.88,ien,0)),"^",2)'="1" do KILLENT(ien)
 . . kill ^ZEMO(9002086.88,"AT",t,ien)
 . . tcommit
 quit
 ;
 ; Removes entry ien with its index nodes. Call inside a transaction.
KILLENT(ien) ;
 new x
 set x=$get(^ZEMO(9002086.88,ien,0))
 if x="" quit
 kill ^ZEMO(9002086.88,"B",$piece(x,"^"),ien),^ZEMO(9002086.88,"AT",$piece(x,"^",10),ien)
 kill ^ZEMO(9002086.88,ien)
 do DOWNCNT^ZEMOWHRU(9002086.88)
 quit
 ;
 ; Returns "" when the caller may change entry ien, else the reason.
OWNER(ien) ;
 if '$$CANON^ZEMOWHRU($get(ien)) quit $$TEXT^ZEMOWHER("NOENTRY")
 if ien'>0 quit $$TEXT^ZEMOWHER("NOENTRY")
 if '$data(^ZEMO(9002086.88,ien,0)) quit $$TEXT^ZEMOWHER("NOENTRY")
 if $piece(^ZEMO(9002086.88,ien,0),"^",9)'=$get(DUZ)!'$get(DUZ) quit $$TEXT^ZEMOWHER("NOTOWNER")
 quit ""
 ;
 ; ZEMOWHR3 DELTMP: deletes the caller's temporary entry ien. RESULT "1" or "0^reason".
DELTMP(RESULT,ien) ;
 new err
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 if $piece(^ZEMO(9002086.88,ien,0),"^",2)="1" set RESULT="0^"_$$TEXT^ZEMOWHER("SAVED") quit
 tstart ():serial
 do KILLENT(ien)
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 FILETMP: files the fields of list P (subscripted by field number: .02 save
 ; logic, .03 report name, .04 separate page, .05 count type, .07 sort item, .08 its text)
 ; into entry ien, all or none. RESULT "1" or "0^reason".
FILETMP(RESULT,ien,P) ;
 new err,f,old,type,v,x
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 set type=$piece(^ZEMO(9002086.88,ien,0),"^",6)
 set f=""
 for  set f=$order(P(f)) quit:f=""  do  quit:err'=""
 . set v=$get(P(f))
 . if $data(P(f))>1 set err=$$TEXT^ZEMOWHER("NOTFILABLE")_" "_f quit
 . if '$find(",.02,.03,.04,.05,.07,.08,",","_f_",") set err=$$TEXT^ZEMOWHER("NOTFILABLE")_" "_f quit
 . if v["^"!($length(v)>$$MAXLEN()) set err=$$TEXT^ZEMOWHER("BADVALUE")_" "_f quit
 . if f=.02!(f=.04),v'="1",v'="0" set err=$$TEXT^ZEMOWHER("BADBOOL")_" "_f quit
 . if f=.05,v'="T",v'="S",v'="D" set err=$$TEXT^ZEMOWHER("BADCOUNTTYPE") quit
 . if f=.07,v'="",$$ITEM("R",v,type)="" set err=$$TEXT^ZEMOWHER("BADITEM")_" "_v quit
 if err'="" set RESULT="0^"_err quit
 tstart ():serial
 if '$data(^ZEMO(9002086.88,ien,0)) tcommit  set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 set x=^ZEMO(9002086.88,ien,0),old=$piece(x,"^",2)
 set f="" for  set f=$order(P(f)) quit:f=""  set $piece(x,"^",f*100)=P(f)
 set ^ZEMO(9002086.88,ien,0)=x
 if old'="1",$piece(x,"^",2)="1" kill ^ZEMO(9002086.88,"AT",$piece(x,"^",10),ien)
 if old="1",$piece(x,"^",2)'="1" set ^ZEMO(9002086.88,"AT",$piece(x,"^",10),ien)=""
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 UPDTTMP: for user (the caller) adds item of category cat ("P" print, "S" screen)
 ; to entry ien with the values of list P (keys 1, 2, ...), or replaces its values.
 ; RESULT "1" or "0^reason".
UPDTTMP(RESULT,user,ien,item,cat,P) ;
 new def,err,k,seq,type
 if $get(user)=""!(user'=$get(DUZ)) set RESULT="0^"_$$TEXT^ZEMOWHER("NOTYOU") quit
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 if cat'="P",cat'="S" set RESULT="0^"_$$TEXT^ZEMOWHER("BADCAT") quit
 set type=$piece(^ZEMO(9002086.88,ien,0),"^",6)
 set def=$$ITEM(cat,item,type)
 if def="" set RESULT="0^"_$$TEXT^ZEMOWHER("BADITEM")_" "_item quit
 set err=$$CHECKVAL(cat,def,.P)
 if err'="" set RESULT="0^"_err quit
 tstart ():serial
 if '$data(^ZEMO(9002086.88,ien,0)) tcommit  set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 set seq=$order(^ZEMO(9002086.88,ien,cat,"B",item,""))
 if seq="" set seq=$order(^ZEMO(9002086.88,ien,cat,"B"),-1)+1,^ZEMO(9002086.88,ien,cat,"B",item,seq)=""
 if cat="P" set ^ZEMO(9002086.88,ien,"P",seq)=item_"^"_(+P(1))
 if cat="S" do
 . kill ^ZEMO(9002086.88,ien,"S",seq)
 . set ^ZEMO(9002086.88,ien,"S",seq)=item
 . set k="" for  set k=$order(P(k)) quit:k=""  set ^ZEMO(9002086.88,ien,"S",seq,1,k)=P(k)
 tcommit
 set RESULT="1"
 quit
 ;
 ; Returns "" when list P holds valid values for the item of category cat whose item line is
 ; def, else the reason.
CHECKVAL(cat,def,P) ;
 new codes,err,file,k,kind,n,v
 set err="",n=0,k=""
 for  set k=$order(P(k)) quit:k=""  do  quit:err'=""
 . set n=n+1,v=$get(P(k))
 . if k'?1.6N!(k<1)!($data(P(k))>1) set err=$$TEXT^ZEMOWHER("BADKEY")_" "_k quit
 . if $length(v)>$$MAXLEN() set err=$$TEXT^ZEMOWHER("BADVALUE")_" "_k
 if err'="" quit err
 if n>$$MAXVALS() quit $$TEXT^ZEMOWHER("TOOMANYVALS")
 if cat="P" quit $select(n'=1!'$data(P(1)):$$TEXT^ZEMOWHER("ONEVALUE"),'$$WHOLE^ZEMOWHRU(P(1),3)!(P(1)<1):$$TEXT^ZEMOWHER("BADWIDTH"),1:"")
 set kind=$extract($piece(def,"^",3))
 if kind="X" quit $$TEXT^ZEMOWHER("NOTSUPP")
 if "JNFYD"[kind,n'=1!'$data(P(1)) quit $$TEXT^ZEMOWHER("ONEVALUE")
 if kind="J" quit $select(P(1)="1":"",1:$$TEXT^ZEMOWHER("BADVALUE")_" 1")
 if kind="N" quit $select($$NUMRG^ZEMOWHRP(P(1)):"",1:$$TEXT^ZEMOWHER("BADVALUE")_" 1")
 if kind="F" quit $select($$TXTRG^ZEMOWHRP(P(1)):"",1:$$TEXT^ZEMOWHER("BADVALUE")_" 1")
 if kind="Y" quit $select(P(1)="1"!(P(1)="0"):"",1:$$TEXT^ZEMOWHER("BADVALUE")_" 1")
 if kind="D" quit $select($length(P(1),"^")'=2:$$TEXT^ZEMOWHER("BADVALUE")_" 1",'$$VALIDFM^ZEMOWHRU($piece(P(1),"^"))!'$$VALIDFM^ZEMOWHRU($piece(P(1),"^",2)):$$TEXT^ZEMOWHER("BADVALUE")_" 1",1:"")
 if "QR"'[kind quit $$TEXT^ZEMOWHER("NOTSUPP")
 if $extract($piece(def,"^",3),3)="S" do  quit err
 . set codes=";"_$piece($piece(def,"^",3),"|",2)_";"
 . set k="" for  set k=$order(P(k)) quit:k=""  if P(k)=""!(P(k)[";")!(P(k)[":")!(codes'[(";"_P(k)_":")) set err=$$TEXT^ZEMOWHER("BADVALUE")_" "_k quit
 set file=$piece($piece(def,"|",2),",")
 set k="" for  set k=$order(P(k)) quit:k=""  do  quit:err'=""
 . if P(k)="ALL" quit
 . if '$$CANON^ZEMOWHRU(P(k)) set err=$$TEXT^ZEMOWHER("BADVALUE")_" "_k quit
 . if '$data(^ZEMO(file,P(k),0)) set err=$$TEXT^ZEMOWHER("BADVALUE")_" "_k
 quit err
 ;
 ; ZEMOWHR3 DELTYPE: removes item of category cat from entry ien. RESULT "1" or "0^reason".
DELTYPE(RESULT,ien,item,cat) ;
 new err,seq
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 if cat'="P",cat'="S" set RESULT="0^"_$$TEXT^ZEMOWHER("BADCAT") quit
 if $get(item)="" set RESULT="0^"_$$TEXT^ZEMOWHER("BADITEM") quit
 if $length(item)>$$MAXITEM() set RESULT="0^"_$$TEXT^ZEMOWHER("LONGITEM") quit
 tstart ():serial
 set seq="" for  set seq=$order(^ZEMO(9002086.88,ien,cat,"B",item,seq)) quit:seq=""  kill ^ZEMO(9002086.88,ien,cat,seq)
 kill ^ZEMO(9002086.88,ien,cat,"B",item)
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 SPITEMS: the items of category cat in entry ien: "item^width" for "P", "item" for
 ; "S", in the order they were added. No lines for an unknown entry.
SPITEMS(RESULT,ien,cat) ;
 new n,seq
 kill RESULT
 if cat'="P",cat'="S" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADCAT")) quit
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 set n=0,seq=0
 for  set seq=$order(^ZEMO(9002086.88,ien,cat,seq)) quit:'seq  set n=n+1,RESULT(n)=$select(cat="P":^ZEMO(9002086.88,ien,"P",seq),1:^ZEMO(9002086.88,ien,"S",seq))
 quit
 ;
 ; ZEMOWHR3 GSORTFLD: the sort item of entry ien ("" when none).
GSORTFLD(RESULT,ien) ;
 set RESULT=""
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 set RESULT=$piece($get(^ZEMO(9002086.88,ien,0)),"^",7)
 quit
 ;
 ; ZEMOWHR3 GRSCDATA: "report name^separate page^count type" of entry ien.
GRSCDATA(RESULT,ien) ;
 set RESULT=""
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 set RESULT=$piece($get(^ZEMO(9002086.88,ien,0)),"^",3,5)
 quit
 ;
 ; ZEMOWHR3 GETVALFT: the values stored for screen item of entry ien (cat must be "S"):
 ; pointers as "id^name", other kinds as filed; one empty line for a single-value kind with
 ; no value yet.
GETVALFT(RESULT,ien,item,cat) ;
 new def,file,k,kind,n,seq,v
 kill RESULT
 if cat'="S" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADCAT")) quit
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 if '$data(^ZEMO(9002086.88,ien,0)) quit
 if $get(item)="" quit
 if $length(item)>$$MAXITEM() do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("LONGITEM")) quit
 set def=$$ITEM("S",item,$piece(^ZEMO(9002086.88,ien,0),"^",6))
 set kind=$extract($piece(def,"^",3)),file=""
 if "QR"[kind,$extract($piece(def,"^",3),3)="P" set file=$piece($piece(def,"|",2),",")
 set n=0,seq=$order(^ZEMO(9002086.88,ien,"S","B",item,""))
 if seq'="" set k="" for  set k=$order(^ZEMO(9002086.88,ien,"S",seq,1,k)) quit:k=""  do
 . set v=^ZEMO(9002086.88,ien,"S",seq,1,k),n=n+1
 . if file="" set RESULT(n)=v quit
 . set RESULT(n)=v_"^"_$select(v="ALL":$piece(def,"^",2),1:$$NAME^ZEMOWHRU(file,v))
 if 'n,"DFNYJ"[kind,kind'="" set RESULT(1)=""
 quit
 ;
 ; ZEMOWHR3 GRITEMS: the items of category cat ("P" print "id^name^width", "S" screen
 ; "id^name^value descriptor", "R" sort "id^name") offered for report type code type.
GRITEMS(RESULT,cat,type) ;
 new i,line,n
 kill RESULT
 if cat'="P",cat'="S",cat'="R" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADCAT")) quit
 if type'="P",type'="R" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADTYPE")) quit
 set n=0
 for i=1:1 set line=$piece($text(ITEMS+i),";;",2) quit:line=""  if $piece(line,"^")=cat,$piece(line,"^",3)[type set n=n+1,RESULT(n)=$piece(line,"^",2)_"^"_$piece(line,"^",4,5)
 if cat="R" for i=1:1:n set RESULT(i)=$piece(RESULT(i),"^",1,2)
 quit
 ;
 ; Returns the item line "id^name^extra" of item id of category cat offered for report type
 ; type, or "".
ITEM(cat,id,type) ;
 new i,line
 if $get(id)=""!($get(type)="") quit ""
 for i=1:1 set line=$piece($text(ITEMS+i),";;",2) quit:line=""  quit:$piece(line,"^")=cat&($piece(line,"^",2)=id)
 if line=""!($piece(line,"^",3)'[type) quit ""
 quit $piece(line,"^",2)_"^"_$piece(line,"^",4,5)
 ;
 ; Files the saved definitions of the demo data (owner user 1). Call inside a transaction.
DEFS(anchor) ;
 new ien
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.88)
 set ^ZEMO(9002086.88,ien,0)="WH GR "_ien_"^1^Pregnant patients by community^0^D^P^202^Community^1^"_anchor
 set ^ZEMO(9002086.88,"B","WH GR "_ien,ien)=""
 set ^ZEMO(9002086.88,ien,"P",1)="1^30",^ZEMO(9002086.88,ien,"P","B",1,1)=""
 set ^ZEMO(9002086.88,ien,"P",2)="2^10",^ZEMO(9002086.88,ien,"P","B",2,2)=""
 set ^ZEMO(9002086.88,ien,"P",3)="5^20",^ZEMO(9002086.88,ien,"P","B",5,3)=""
 set ^ZEMO(9002086.88,ien,"S",1)=105,^ZEMO(9002086.88,ien,"S",1,1,1)=1,^ZEMO(9002086.88,ien,"S","B",105,1)=""
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.88)
 set ^ZEMO(9002086.88,ien,0)="WH GR "_ien_"^1^Abnormal results of the last year^1^S^R^207^Visit Date^1^"_anchor
 set ^ZEMO(9002086.88,"B","WH GR "_ien,ien)=""
 set ^ZEMO(9002086.88,ien,"S",1)=109,^ZEMO(9002086.88,ien,"S",1,1,2)="A",^ZEMO(9002086.88,ien,"S","B",109,1)=""
 set ^ZEMO(9002086.88,ien,"S",2)=111,^ZEMO(9002086.88,ien,"S",2,1,1)=$$FMADD^ZEMOWHRU(anchor,-365)_"^"_anchor,^ZEMO(9002086.88,ien,"S","B",111,2)=""
 set $piece(^ZEMO(9002086.88,0),"^",1,2)="WH REPORT DEFINITION^9002086.88"
 quit
 ;
 ; Offered items: category^id^report types^name^default width (P) or value descriptor (S).
ITEMS ;
 ;;P^1^PR^Patient Name^30
 ;;P^2^PR^Chart Number^10
 ;;P^3^PR^Date of Birth^12
 ;;P^4^PR^Age^3
 ;;P^5^PR^Community^20
 ;;P^6^PR^Case Manager^20
 ;;P^7^PR^Pregnant^3
 ;;P^8^R^Procedure^25
 ;;P^9^R^Visit Date^12
 ;;P^10^R^Result^14
 ;;P^11^R^Treatment Need^20
 ;;P^12^R^Need Due Date^12
 ;;S^101^PR^Date of Birth^D
 ;;S^102^PR^Patient Name^F
 ;;S^103^PR^History of Abnormal Results^J
 ;;S^104^PR^Age^N
 ;;S^105^PR^Pregnant^Y
 ;;S^106^PR^Case Manager^QLP|9002086.01,
 ;;S^107^PR^Community^RLP|9999999.05,
 ;;S^108^P^Sex^QLS|F:FEMALE;M:MALE|
 ;;S^109^R^Procedure Result^RLS|N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING|
 ;;S^110^R^Procedure^RLP|9002086.2,
 ;;S^111^R^Visit Date^D
 ;;S^112^R^Treatment Need^QLS|C:COLPOSCOPY;B:BIOPSY;T:TREATMENT;R:REPEAT PROCEDURE;U:UNDETERMINED|
 ;;S^113^PR^Chart Note Text^X
 ;;S^114^P^Last Procedure Result^RLS|N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING|
 ;;R^201^PR^Patient Name
 ;;R^202^PR^Community
 ;;R^203^PR^Case Manager
 ;;R^204^P^Age
 ;;R^205^P^Date of Birth
 ;;R^206^R^Procedure
 ;;R^207^R^Visit Date
 ;;R^208^R^Result
 ;;
