ZEMOWHR3 ;WHMR - general retrieval definition entries (file 9002086.88)
 ;;1.0
 ; Entry: ^ZEMO(9002086.88,ien,0)=.01 name^.02 save logic (1/0)^.03 report name^.04 separate
 ;   page (1/0)^.05 count type (T, S, D)^.06 report type (P, R)^.07 sort item^.08 sort item
 ;   text^.09 owner (user number)^.1 created (FileMan date/time)^.11 last used (the last
 ;   filing that changed it or report run on it; empty: the creation)
 ; Print items: ^ZEMO(9002086.88,ien,"P",seq)=item^width, ^ZEMO(9002086.88,ien,"P","B",item,seq)=""
 ; Print order (.12): ^ZEMO(9002086.88,ien,"PO")=item,item,... the user's order of the print
 ;   items; items it does not name follow by name (all of them when there is none)
 ; Screen items: ^ZEMO(9002086.88,ien,"S",seq)=item, values ^ZEMO(9002086.88,ien,"S",seq,1,key),
 ;   ^ZEMO(9002086.88,ien,"S","B",item,seq)=""
 ; Index "B" by .01; "AT" last used,ien for temporary entries (save logic not "1"), which are
 ; purged once unused for $$PURGEDAYS. Only the owner changes or deletes an entry; a saved
 ; definition (save logic "1") is never deleted here, and any user may report on it or take
 ; a private copy of it (PICKDEF); no user reads another's temporary entry. Filing replies "1", or "0^reason"; filing what is stored
 ; already changes nothing. Savepoints of entries: ^ZEMOWHSP(user,ien) (journaled, so they
 ; outlive a restart of the server), a copy of the
 ; entry's nodes kept for the owner's dialog run (SAVEPT, RESTSP, DROPSP); keyed by the user,
 ; not the connection process, so that a run that reconnects still finds them.
 quit
 ;
 ; Days after which an abandoned temporary entry is purged.
PURGEDAYS() quit 3
 ;
 ; Longest text value filed.
MAXLEN() quit 200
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
 ; Deletes the temporary entries last used more than $$PURGEDAYS ago.
PURGE ;
 new cut,ien,now,t
 set now=$$NOW^ZEMOWHRU(),cut=$$FMADD^ZEMOWHRU(now,-$$PURGEDAYS())+(now-(now\1))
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
 kill ^ZEMO(9002086.88,"B",$piece(x,"^"),ien),^ZEMO(9002086.88,"AT",$$USED(x),ien)
 kill ^ZEMO(9002086.88,ien)
 do DOWNCNT^ZEMOWHRU(9002086.88)
 quit
 ;
 ; Returns the last use of the entry whose zero node is x: .11, or its creation.
USED(x) ;
 quit $select($piece(x,"^",11)'="":$piece(x,"^",11),1:$piece(x,"^",10))
 ;
 ; Records now as the last use of entry ien, moving its purge index node. Call inside a
 ; transaction.
TOUCH(ien) ;
 new now,x
 set x=$get(^ZEMO(9002086.88,ien,0)) if x="" quit
 set now=$$NOW^ZEMOWHRU()
 if $piece(x,"^",2)'="1" kill ^ZEMO(9002086.88,"AT",$$USED(x),ien) set ^ZEMO(9002086.88,"AT",now,ien)=""
 set $piece(^ZEMO(9002086.88,ien,0),"^",11)=now
 quit
 ;
 ; Records a report run on temporary entry ien as its use, from which it is purged (a saved
 ; definition, which any user may report on, is left as it is).
USE(ien) ;
 if $piece($get(^ZEMO(9002086.88,ien,0)),"^",2)="1" quit
 ; A secondary cannot write it: the primary's broker recorded the use when the report was
 ; asked for (PREPRPT^ZEMOWHRP), before it sent the job here.
 if $$SECONDARY^ZEMOWHRL() quit
 tstart ():serial
 do TOUCH(ien)
 tcommit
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
 ; Returns 1 when the caller may read entry ien (a canonical number): the caller's own entry,
 ; a saved definition, or no entry at all (which reads as empty). Another user's temporary
 ; entry is a draft of that user's.
MAYREAD(ien) ;
 new x
 set x=$get(^ZEMO(9002086.88,ien,0))
 if x="" quit 1
 if $piece(x,"^",2)="1" quit 1
 quit $get(DUZ)&($piece(x,"^",9)=$get(DUZ))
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
 ; logic, .03 report name, .04 separate page, .05 count type, .07 sort item, .08 its text,
 ; .12 print order, "" for none) into entry ien, all or none; a field not in P keeps its
 ; value. RESULT "1" or "0^reason".
FILETMP(RESULT,ien,P) ;
 new err,f,old,po,type,v,x
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 set type=$piece(^ZEMO(9002086.88,ien,0),"^",6)
 set f=""
 for  set f=$order(P(f)) quit:f=""  do  quit:err'=""
 . set v=$get(P(f))
 . if $data(P(f))>1 set err=$$TEXT^ZEMOWHER("NOTFILABLE")_" "_f quit
 . if '$find(",.02,.03,.04,.05,.07,.08,.12,",","_f_",") set err=$$TEXT^ZEMOWHER("NOTFILABLE")_" "_f quit
 . if f=.12,'$$PORDEROK(v,type) set err=$$TEXT^ZEMOWHER("PRTORDER")_" "_v quit
 . if v["^" set err=$$FLDNAME(f)_" "_$$TEXT^ZEMOWHER("FLDCARET")_" "_f quit
 . if $length(v)>$$MAXLEN() set err=$$FLDNAME(f)_" "_$$TEXT^ZEMOWHER("FLDLONG")_" "_f quit
 . if f=.02!(f=.04),v'="1",v'="0" set err=$$FLDNAME(f)_" "_$$TEXT^ZEMOWHER("BADBOOL")_" "_f quit
 . if f=.05,v'="T",v'="S",v'="D" set err=$$FLDNAME(f)_" "_$$TEXT^ZEMOWHER("FLDCTYPE")_" "_f quit
 . if f=.07,v'="",$$ITEM("R",v,type)="" set err=$$TEXT^ZEMOWHER("BADITEM")_" "_v quit
 if err'="" set RESULT="0^"_err quit
 tstart ():serial
 if '$data(^ZEMO(9002086.88,ien,0)) tcommit  set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 set x=^ZEMO(9002086.88,ien,0),old=$piece(x,"^",2)
 set f="" for  set f=$order(P(f)) quit:f=""  set:f'=.12 $piece(x,"^",f*100)=P(f)
 set po=$get(^ZEMO(9002086.88,ien,"PO")) set:$data(P(.12)) po=P(.12)
 if x=^ZEMO(9002086.88,ien,0),po=$get(^ZEMO(9002086.88,ien,"PO")) tcommit  set RESULT="1" quit
 if $piece(x,"^",2)="1",$$DUPNAME(ien,$piece(x,"^",9),$piece(x,"^",6),$piece(x,"^",3)) tcommit  set RESULT="0^"_$$TEXT^ZEMOWHER("DUPNAME")_" "_$piece(x,"^",3)_"." quit
 set ^ZEMO(9002086.88,ien,0)=x
 if po="" kill ^ZEMO(9002086.88,ien,"PO")
 if po'="" set ^ZEMO(9002086.88,ien,"PO")=po
 if old'="1",$piece(x,"^",2)="1" kill ^ZEMO(9002086.88,"AT",$$USED(x),ien)
 if old="1",$piece(x,"^",2)'="1" set ^ZEMO(9002086.88,"AT",$$USED(x),ien)=""
 do TOUCH(ien)
 tcommit
 set RESULT="1"
 quit
 ;
 ; The name of filable field f of an entry, as a refusal names it ("" for another).
FLDNAME(f) ;
 quit $select(f=.02:"The save choice",f=.03:"The report title",f=.04:"The separate page choice",f=.05:"The count type",f=.07:"The sort item",f=.08:"The sort item's name",f=.12:"The print order",1:"The field")
 ;
 ; Returns 1 when v is a print order for report type type: print items of it separated by
 ; commas, each once; or "" (no order).
PORDEROK(v,type) ;
 new i,id,ok,seen
 set ok=1
 if v="" quit 1
 for i=1:1:$length(v,",") set id=$piece(v,",",i) do  quit:'ok
 . if id=""!$data(seen(id))!'$$CANON^ZEMOWHRU(id) set ok=0 quit
 . if $$ITEM("P",id,type)="" set ok=0 quit
 . set seen(id)=""
 quit ok
 ;
 ; Puts the print items of entry ien (report type type) into out(1..n) as "seq^rank", in the
 ; order they print: those the print order names, in its order (rank their place in it),
 ; then the others by name (rank empty).
PORDER(ien,type,out) ;
 new i,item,k,n,name,o,po,r,rank,seq
 kill out
 set po=$get(^ZEMO(9002086.88,ien,"PO"))
 for i=1:1:$length(po,",") set item=$piece(po,",",i) if item'="",'$data(rank(item)) set rank(item)=i
 set seq=0
 for  set seq=$order(^ZEMO(9002086.88,ien,"P",seq)) quit:'seq  do
 . set item=$piece($get(^ZEMO(9002086.88,ien,"P",seq)),"^"),name=$piece($$ITEM("P",item,type),"^",2)
 . set o($get(rank(item),1E9),$$UPPER^ZEMOWHRU(name),name,seq)=""
 set n=0,r="" for  set r=$order(o(r)) quit:r=""  set k="" for  set k=$order(o(r,k)) quit:k=""  set name="" for  set name=$order(o(r,k,name)) quit:name=""  set seq="" for  set seq=$order(o(r,k,name,seq)) quit:seq=""  set n=n+1,out(n)=seq_"^"_$select(r<1E9:r,1:"")
 quit
 ;
 ; Returns 1 when user owns a saved definition other than ien, of report type type, whose
 ; report name is name, letter case ignored; 0 for an empty name.
DUPNAME(ien,user,type,name) ;
 new e,found,up,x
 if name="" quit 0
 set up=$zconvert(name,"U"),found=0,e=0
 for  set e=$order(^ZEMO(9002086.88,e)) quit:'e  do  quit:found
 . if e=ien quit
 . set x=$get(^ZEMO(9002086.88,e,0))
 . if $piece(x,"^",2)'="1"!($piece(x,"^",9)'=user)!($piece(x,"^",6)'=type) quit
 . if $zconvert($piece(x,"^",3),"U")=up set found=1
 quit found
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
 if seq'="",$$SAMEVALS(ien,cat,seq,item,.P) tcommit  set RESULT="1" quit
 do TOUCH(ien)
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
 ; Returns 1 when item of category cat at seq of entry ien holds exactly the values of list P.
SAMEVALS(ien,cat,seq,item,P) ;
 new k,same
 if cat="P" quit $get(^ZEMO(9002086.88,ien,"P",seq))=(item_"^"_(+P(1)))
 set same=1,k=""
 for  set k=$order(P(k)) quit:k=""  if $get(^ZEMO(9002086.88,ien,"S",seq,1,k))'=P(k)!'$data(^(k)) set same=0 quit
 if same for  set k=$order(^ZEMO(9002086.88,ien,"S",seq,1,k)) quit:k=""  if '$data(P(k)) set same=0 quit
 quit same
 ;
 ; Returns "" when list P holds valid values for the item of category cat whose item line is
 ; def, else the reason, which names the item and the rule it breaks.
CHECKVAL(cat,def,P) ;
 new codes,err,file,k,kind,n,name,v
 set err="",n=0,k="",kind=$extract($piece(def,"^",3))
 for  set k=$order(P(k)) quit:k=""  do  quit:err'=""
 . set n=n+1,v=$get(P(k))
 . if k'?1.6N!(k<1)!($data(P(k))>1) set err=$$TEXT^ZEMOWHER("BADKEY")_" "_k quit
 . if $length(v)>$$MAXLEN() set err=$$WHOSE(cat,def,k)_" "_$$TEXT^ZEMOWHER("VALLONG")
 if err'="" quit err
 if n>$$MAXVALS() quit $$TEXT^ZEMOWHER("TOOMANYVALS")
 if cat="P" quit $select(n'=1!'$data(P(1)):$$TEXT^ZEMOWHER("ONEVALUE"),'$$WHOLE^ZEMOWHRU(P(1),3)!(P(1)<1):$$TEXT^ZEMOWHER("BADWIDTH"),1:"")
 set name=$$WHOSE(cat,def,1)
 if kind="X" quit $$TEXT^ZEMOWHER("NOTSUPP")
 if "JNFYD"[kind,n'=1!'$data(P(1)) quit $$TEXT^ZEMOWHER("ONEVALUE")
 if kind="J" quit $select(P(1)="1":"",1:name_" "_$$TEXT^ZEMOWHER("VALYES"))
 if kind="N"!(kind="F") quit $$RANGEWHY(kind,name,P(1))
 if kind="Y" quit $select(P(1)="1"!(P(1)="0"):"",1:name_" "_$$TEXT^ZEMOWHER("VALYESNO"))
 if kind="D" quit $select($length(P(1),"^")'=2:name_" "_$$TEXT^ZEMOWHER("VALDATES"),'$$VALIDFM^ZEMOWHRU($piece(P(1),"^"))!'$$VALIDFM^ZEMOWHRU($piece(P(1),"^",2)):name_" "_$$TEXT^ZEMOWHER("VALDATES"),1:"")
 if "QR"'[kind quit $$TEXT^ZEMOWHER("NOTSUPP")
 if $extract($piece(def,"^",3),3)="S" do  quit err
 . set codes=";"_$piece($piece(def,"^",3),"|",2)_";"
 . set k="" for  set k=$order(P(k)) quit:k=""  if P(k)=""!(P(k)[";")!(P(k)[":")!(codes'[(";"_P(k)_":")) set err=$$WHOSE(cat,def,k)_" "_$$TEXT^ZEMOWHER("VALCODE") quit
 set file=$piece($piece(def,"|",2),",")
 set k="" for  set k=$order(P(k)) quit:k=""  do  quit:err'=""
 . if P(k)="ALL" quit
 . if '$$CANON^ZEMOWHRU(P(k)) set err=$$WHOSE(cat,def,k)_" "_$$TEXT^ZEMOWHER("VALENTRY") quit
 . if '$data(^ZEMO(file,P(k),0)) set err=$$WHOSE(cat,def,k)_" "_$$TEXT^ZEMOWHER("VALENTRY")
 quit err
 ;
 ; How a refusal names value k of the item of category cat whose item line is def: "The value
 ; of "Age"" for an item of one value, "Value 2 of "Community"" for one of a list.
WHOSE(cat,def,k) ;
 new name
 set name=""""_$piece(def,"^",2)_""""
 if cat="S","QR"[$extract($piece(def,"^",3)) quit "Value "_k_" of "_name
 quit "The value of "_name
 ;
 ; "" when v is a range of kind ("N" or "F"), else the refusal for the item called name: the
 ; fault and the rule.
RANGEWHY(kind,name,v) ;
 new err,hi,lo
 set err=$$RANGE^ZEMOWHRP(kind,v,.lo,.hi)
 if err="" quit ""
 quit name_" "_$$TEXT^ZEMOWHER("VALRANGE")_" "_err_" "_$$TEXT^ZEMOWHER("RULE"_kind)
 ;
 ; ZEMOWHR3 DELTYPE: removes item of category cat from entry ien. RESULT "1" or "0^reason".
DELTYPE(RESULT,ien,item,cat) ;
 new err,seq
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 if cat'="P",cat'="S" set RESULT="0^"_$$TEXT^ZEMOWHER("BADCAT") quit
 if $get(item)="" set RESULT="0^"_$$TEXT^ZEMOWHER("BADITEM") quit
 if $length(item)>$$MAXLEN() set RESULT="0^"_$$TEXT^ZEMOWHER("BADITEM") quit
 tstart ():serial
 if '$data(^ZEMO(9002086.88,ien,cat,"B",item)) tcommit  set RESULT="1" quit
 do TOUCH(ien)
 set seq="" for  set seq=$order(^ZEMO(9002086.88,ien,cat,"B",item,seq)) quit:seq=""  kill ^ZEMO(9002086.88,ien,cat,seq)
 kill ^ZEMO(9002086.88,ien,cat,"B",item)
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 SPITEMS: the items of category cat in entry ien: "item^width^rank" for "P" in the
 ; order they print (rank: the item's place in the print order, empty when the order does not
 ; name it), "item" for "S" in the order they were added. No lines for an unknown entry.
SPITEMS(RESULT,ien,cat) ;
 new i,n,o,seq
 kill RESULT
 if cat'="P",cat'="S" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADCAT")) quit
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 if '$$MAYREAD(ien) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOTOWNER")) quit
 set n=0,seq=0
 if cat="P" do PORDER(ien,$piece($get(^ZEMO(9002086.88,ien,0)),"^",6),.o) for i=1:1 quit:'$data(o(i))  set seq=+o(i),RESULT(i)=$piece(^ZEMO(9002086.88,ien,"P",seq),"^",1,2)_$select($piece(o(i),"^",2)'="":"^"_$piece(o(i),"^",2),1:"")
 if cat="P" quit
 for  set seq=$order(^ZEMO(9002086.88,ien,cat,seq)) quit:'seq  set n=n+1,RESULT(n)=^ZEMO(9002086.88,ien,"S",seq)
 quit
 ;
 ; ZEMOWHR3 GSORTFLD: the sort item of entry ien ("" when none).
GSORTFLD(RESULT,ien) ;
 set RESULT=""
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 if '$$MAYREAD(ien) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOTOWNER")) quit
 set RESULT=$piece($get(^ZEMO(9002086.88,ien,0)),"^",7)
 quit
 ;
 ; ZEMOWHR3 GRSCDATA: "report name^separate page^count type" of entry ien.
GRSCDATA(RESULT,ien) ;
 set RESULT=""
 if '$$CANON^ZEMOWHRU($get(ien)) quit
 if '$$MAYREAD(ien) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOTOWNER")) quit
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
 if '$$MAYREAD(ien) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("NOTOWNER")) quit
 if '$data(^ZEMO(9002086.88,ien,0)) quit
 if $get(item)="" quit
 if $length(item)>$$MAXLEN() do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("LONGITEM")) quit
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
 ; Returns the item line "id^name^extra^data" of item id of category cat offered for report
 ; type type, or "".
ITEM(cat,id,type) ;
 new i,line
 if $get(id)=""!($get(type)="") quit ""
 for i=1:1 set line=$piece($text(ITEMS+i),";;",2) quit:line=""  quit:$piece(line,"^")=cat&($piece(line,"^",2)=id)
 if line=""!($piece(line,"^",3)'[type) quit ""
 quit $piece(line,"^",2)_"^"_$piece(line,"^",4,6)
 ;
 ; Returns the line "name^source^type" of FIELDS for data name, or "".
FIELD(name) ;
 new i,line
 if $get(name)="" quit ""
 for i=1:1 set line=$piece($text(FIELDS+i),";;",2) quit:line=""  quit:$piece(line,"^")=name
 quit line
 ;
 ; ZEMOWHR3 PICKDEF: user (the caller) picks definition ien. The owner works on it under a
 ; savepoint (as SAVEPT): RESULT "1^ien^0". Another user's saved definition is copied into
 ; a new temporary entry of the caller: RESULT "1^copy^1". Else "0^reason".
PICKDEF(RESULT,user,ien) ;
 new copy,now,x
 if $get(user)=""!(user'=$get(DUZ))!'$get(DUZ) set RESULT="0^"_$$TEXT^ZEMOWHER("NOTYOU") quit
 if '$$CANON^ZEMOWHRU($get(ien))!($get(ien)'>0) set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 set x=$get(^ZEMO(9002086.88,ien,0))
 if x="" set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 if $piece(x,"^",9)=DUZ do SAVEPT(.RESULT,ien) set:RESULT="1" RESULT="1^"_ien_"^0" quit
 if $piece(x,"^",2)'="1" set RESULT="0^"_$$TEXT^ZEMOWHER("NOTOWNER") quit
 do PURGE
 set now=$$NOW^ZEMOWHRU()
 tstart ():serial
 set x=$get(^ZEMO(9002086.88,ien,0))
 if x="" tcommit  set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 set copy=$$NEXTIEN^ZEMOWHRU(9002086.88)
 merge ^ZEMO(9002086.88,copy)=^ZEMO(9002086.88,ien)
 set $piece(x,"^")="WH GR "_copy,$piece(x,"^",2)=0,$piece(x,"^",9)=DUZ,$piece(x,"^",10)=now,$piece(x,"^",11)=""
 set ^ZEMO(9002086.88,copy,0)=x
 set ^ZEMO(9002086.88,"B","WH GR "_copy,copy)="",^ZEMO(9002086.88,"AT",now,copy)=""
 tcommit
 set RESULT="1^"_copy_"^1"
 quit
 ;
 ; ZEMOWHR3 SAVEPT: keeps a savepoint of the caller's entry ien, in place of any the caller
 ; held. RESULT "1" or "0^reason".
SAVEPT(RESULT,ien) ;
 new err
 set err=$$OWNER(.ien)
 if err'="" set RESULT="0^"_err quit
 tstart ():serial
 kill ^ZEMOWHSP(DUZ,ien)
 merge ^ZEMOWHSP(DUZ,ien)=^ZEMO(9002086.88,ien)
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 RESTSP: puts the caller's entry ien back as its savepoint holds it and forgets
 ; the savepoint. RESULT "1" or "0^reason".
RESTSP(RESULT,ien) ;
 new err,x
 if '$$CANON^ZEMOWHRU($get(ien)) set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 if '$get(DUZ) set RESULT="0^"_$$TEXT^ZEMOWHER("NOTYOU") quit
 if '$data(^ZEMOWHSP(DUZ,ien)) set RESULT="0^"_$$TEXT^ZEMOWHER("NOSAVEPT") quit
 set err=$$OWNER(.ien)
 if err'="" kill ^ZEMOWHSP(DUZ,ien) set RESULT="0^"_err quit
 tstart ():serial
 set x=$get(^ZEMO(9002086.88,ien,0))
 kill ^ZEMO(9002086.88,"B",$piece(x,"^"),ien),^ZEMO(9002086.88,"AT",$$USED(x),ien)
 kill ^ZEMO(9002086.88,ien)
 merge ^ZEMO(9002086.88,ien)=^ZEMOWHSP(DUZ,ien)
 set x=^ZEMO(9002086.88,ien,0),^ZEMO(9002086.88,"B",$piece(x,"^"),ien)=""
 if $piece(x,"^",2)'="1" set ^ZEMO(9002086.88,"AT",$$USED(x),ien)=""
 do TOUCH(ien)
 kill ^ZEMOWHSP(DUZ,ien)
 tcommit
 set RESULT="1"
 quit
 ;
 ; ZEMOWHR3 DROPSP: forgets the caller's savepoint of entry ien. RESULT "1" or "0^reason".
DROPSP(RESULT,ien) ;
 if '$$CANON^ZEMOWHRU($get(ien)) set RESULT="0^"_$$TEXT^ZEMOWHER("NOENTRY") quit
 if '$get(DUZ) set RESULT="0^"_$$TEXT^ZEMOWHER("NOTYOU") quit
 kill ^ZEMOWHSP(DUZ,ien)
 set RESULT="1"
 quit
 ;
 ; Offered items: category^id^report types^name^default width (P: wide enough for the name
 ; and the blank after it) or value descriptor (S)^the data it shows, screens or sorts by
 ; (a line of FIELDS). GRITEMS offers them,
 ; the filing checks accept them and the report generator applies them, all from here.
ITEMS ;
 ;;P^1^PR^Patient Name^30^NAME
 ;;P^2^PR^Chart Number^13^CHART
 ;;P^3^PR^Date of Birth^14^DOB
 ;;P^4^PR^Age^4^AGE
 ;;P^5^PR^Community^20^COMM
 ;;P^6^PR^Case Manager^20^CMGR
 ;;P^7^PR^Pregnant^9^PREG
 ;;P^8^R^Procedure^25^PROC
 ;;P^9^R^Visit Date^13^VDATE
 ;;P^10^R^Result^15^RESULT
 ;;P^11^R^Treatment Need^20^NEED
 ;;P^12^R^Need Due Date^14^DUE
 ;;S^101^PR^Date of Birth^D^DOB
 ;;S^102^PR^Patient Name^F^NAME
 ;;S^103^PR^History of Abnormal Results^J^HIST
 ;;S^104^PR^Age^N^AGE
 ;;S^105^PR^Pregnant^Y^PREG
 ;;S^106^PR^Case Manager^QLP|9002086.01,^CMGR
 ;;S^107^PR^Community^RLP|9999999.05,^COMM
 ;;S^108^P^Sex^QLS|F:FEMALE;M:MALE|^SEX
 ;;S^109^R^Procedure Result^RLS|N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING|^RESULT
 ;;S^110^R^Procedure^RLP|9002086.2,^PROC
 ;;S^111^R^Visit Date^D^VDATE
 ;;S^112^R^Treatment Need^QLS|C:COLPOSCOPY;B:BIOPSY;T:TREATMENT;R:REPEAT PROCEDURE;U:UNDETERMINED|^NEED
 ;;S^113^PR^Chart Note Text^X^NOTE
 ;;S^114^P^Last Procedure Result^RLS|N:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING|^LASTRES
 ;;R^201^PR^Patient Name^^NAME
 ;;R^202^PR^Community^^COMM
 ;;R^203^PR^Case Manager^^CMGR
 ;;R^204^P^Age^^AGE
 ;;R^205^P^Date of Birth^^DOB
 ;;R^206^R^Procedure^^PROC
 ;;R^207^R^Visit Date^^VDATE
 ;;R^208^R^Result^^RESULT
 ;;
 ; The data of the items: name^source^type. Source: file:field (2 the patient, of a
 ; procedure report the procedure's patient; 9002086.1 the procedure), AGE (age in whole
 ; years on the run date), LASTRES (result of the patient's latest procedure), or empty (no
 ; data: the item cannot be applied). Type: T text, N number, D FileMan date, B yes/no (1 or
 ; 0), P followed by the file pointed to, S followed by the codes (code:name;...).
FIELDS ;
 ;;NAME^2:.01^T
 ;;SEX^2:.02^SF:FEMALE;M:MALE
 ;;DOB^2:.03^D
 ;;CHART^2:.04^T
 ;;COMM^2:.05^P9999999.05
 ;;CMGR^2:.06^P9002086.01
 ;;PREG^2:.07^B
 ;;HIST^2:.08^B
 ;;AGE^AGE^N
 ;;LASTRES^LASTRES^SN:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING
 ;;PROC^9002086.1:.02^P9002086.2
 ;;VDATE^9002086.1:.03^D
 ;;RESULT^9002086.1:.04^SN:NORMAL;A:ABNORMAL;U:UNSATISFACTORY;P:PENDING
 ;;NEED^9002086.1:.05^SC:COLPOSCOPY;B:BIOPSY;T:TREATMENT;R:REPEAT PROCEDURE;U:UNDETERMINED
 ;;DUE^9002086.1:.06^D
 ;;NOTE^^X
 ;;
