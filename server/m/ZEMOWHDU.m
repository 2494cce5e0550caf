ZEMOWHDU ;WHMR - users of the broker
 ;;1.0
 ; ^ZEMOWHU(duz,0)=name, ^ZEMOWHU(duz,"uid")=local user id, ^ZEMOWHU(duz,"hash")=argon2id
 ; hash of the access and verify codes; cross-references ^ZEMOWHU("B",name,duz) and
 ; ^ZEMOWHU("UID",uid,duz); ^ZEMOWHU(0) is the last number given. Names are stored as given.
 quit
 ;
 ; Returns the user number of local user id uid, creating the user (named name, or name and
 ; the uid when that name is taken) on first use; out is the user's name.
UID(uid,name,out) ;
 new duz,nm
 set duz=$order(^ZEMOWHU("UID",uid,""))
 if duz set out=$get(^ZEMOWHU(duz,0)) quit duz
 if name="" set name="user"_uid
 tstart ()
 set duz=$order(^ZEMOWHU("UID",uid,""))
 if 'duz do
 . set nm=$select($data(^ZEMOWHU("B",name)):name_"-"_uid,1:name)
 . set duz=$$NEWUSER(nm)
 . set ^ZEMOWHU(duz,"uid")=uid,^ZEMOWHU("UID",uid,duz)=""
 tcommit
 set out=$get(^ZEMOWHU(duz,0))
 quit duz
 ;
 ; Returns the number of the user named name (0 when there is none); hash is the stored hash
 ; of the user's codes ("" when none was set), out the name.
FIND(name,out,hash) ;
 new duz
 set out="",hash=""
 if name="" quit 0
 set duz=$order(^ZEMOWHU("B",name,""))
 if 'duz quit 0
 set out=$get(^ZEMOWHU(duz,0)),hash=$get(^ZEMOWHU(duz,"hash"))
 quit duz
 ;
 ; Sets the hash of the codes of the user named name, creating the user when missing.
 ; Returns the user number.
SETCODES(name,hash) ;
 new duz
 tstart ()
 set duz=$order(^ZEMOWHU("B",name,""))
 if 'duz set duz=$$NEWUSER(name)
 set ^ZEMOWHU(duz,"hash")=hash
 tcommit
 quit duz
 ;
 ; Adds a user named name; call inside a transaction. Returns the new number.
NEWUSER(name) ;
 new duz
 set duz=$get(^ZEMOWHU(0))+1,^ZEMOWHU(0)=duz
 set ^ZEMOWHU(duz,0)=name,^ZEMOWHU("B",name,duz)=""
 quit duz
