ZEMOWHDU ;WHMR - users of the broker
 ;;1.0
 ; ^ZEMOWHU(duz,0)=name, ^ZEMOWHU(duz,"uid")=local user id, ^ZEMOWHU(duz,"hash")=argon2id
 ; hash of the access and verify codes; cross-references ^ZEMOWHU("B",name,duz) and
 ; ^ZEMOWHU("UID",uid,duz); ^ZEMOWHU(0) is the last number given. Names are stored as given.
 ; ^ZEMOWHU(duz,"key",key) for each key held (see KEYLIST below).
 quit
 ;
 ; Returns the user number of local user id uid, creating the user (named name, or name and
 ; the uid when that name is taken) on first use; out is the user's name.
UID(uid,name,out) ;
 new duz,i,nm
 set duz=$order(^ZEMOWHU("UID",uid,""))
 if duz set out=$get(^ZEMOWHU(duz,0)) quit duz
 if name="" set name="user"_uid
 tstart ()
 set duz=$order(^ZEMOWHU("UID",uid,""))
 if 'duz do
 . set nm=$select($data(^ZEMOWHU("B",name)):name_"-"_uid,1:name)
 . set duz=$$NEWUSER(nm)
 . set ^ZEMOWHU(duz,"uid")=uid,^ZEMOWHU("UID",uid,duz)=""
 . ; The local account's own user holds every key.
 . for i=1:1:$length($$KEYLIST(),"^") set ^ZEMOWHU(duz,"key",$piece($$KEYLIST(),"^",i))=""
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
 if '$data(^ZEMOWHU("KEYS")),$$GRANTALL()
 set duz=$get(^ZEMOWHU(0))+1,^ZEMOWHU(0)=duz
 set ^ZEMOWHU(duz,0)=name,^ZEMOWHU("B",name,duz)=""
 quit duz
 ;
 ; Keys: ^ZEMOWHU(duz,"key",key)="" for each key the user holds. ^ZEMOWHU("KEYS") is set once
 ; the users of this database hold keys; before that (a database made before keys) every user
 ; holds every key, and GRANTALL makes that so in the entries.
 ;
 ; The keys there are, "^"-separated.
KEYLIST() quit "WH REPORTS^WH MANAGER^WH ADMIN"
 ;
 ; Returns 1 when key is one of KEYLIST.
ISKEY(key) ;
 quit key'=""&(key'["^")&(("^"_$$KEYLIST()_"^")[("^"_key_"^"))
 ;
 ; Returns 1 when user duz holds key.
HASKEY(duz,key) ;
 if '$data(^ZEMOWHU("KEYS")) quit 1
 quit $data(^ZEMOWHU(+duz,"key",key))#2
 ;
 ; The keys of user duz in out, "^"-separated in the order of KEYLIST. Returns their number.
KEYS(duz,out) ;
 new i,k,n
 set out="",n=0
 for i=1:1:$length($$KEYLIST(),"^") set k=$piece($$KEYLIST(),"^",i) if $$HASKEY(duz,k) set out=out_$select(n:"^",1:"")_k,n=n+1
 quit n
 ;
 ; Gives every user of a database made before keys every key, once (a call-in; for upgrade and
 ; before any key is changed). Returns the number of users given keys.
GRANTALL() ;
 new duz,i,n
 set n=0
 if $data(^ZEMOWHU("KEYS")) quit 0
 tstart ()
 if '$data(^ZEMOWHU("KEYS")) do
 . set duz=0 for  set duz=$order(^ZEMOWHU(duz)) quit:'duz  do
 . . for i=1:1:$length($$KEYLIST(),"^") set ^ZEMOWHU(duz,"key",$piece($$KEYLIST(),"^",i))=""
 . . set n=n+1
 . set ^ZEMOWHU("KEYS")=1
 tcommit
 quit n
 ;
 ; Changes the keys of the user named name: changes is "^"-separated "+KEY" (give) and "-KEY"
 ; (take); out the keys held afterwards (as KEYS). Returns the user number, 0 when there is no
 ; such user, -1 when a change names no key (out: the change); nothing changes then.
SETKEYS(name,changes,out) ;
 new c,duz,i,k
 set out="",duz=$select(name="":0,1:+$order(^ZEMOWHU("B",name,"")))
 if 'duz quit 0
 for i=1:1:$length(changes,"^") set c=$piece(changes,"^",i) if c'="" if "+-"'[$extract(c)!($extract(c)="")!'$$ISKEY($extract(c,2,$length(c))) set out=c quit
 if out'="" quit -1
 if $$GRANTALL()
 tstart ()
 for i=1:1:$length(changes,"^") set c=$piece(changes,"^",i),k=$extract(c,2,$length(c)) if c'="" do
 . if $extract(c)="+" set ^ZEMOWHU(duz,"key",k)=""
 . else  kill ^ZEMOWHU(duz,"key",k)
 tcommit
 if $$KEYS(duz,.out)
 quit duz
