ZEMOWHT7 ;WHMR - tests: saved definitions of other users, savepoints, filing and purge
 ;;1.0
 ; Run: mumps -run ZEMOWHT7 (see ZEMOWHT for the database it needs).
 do GROUP^ZEMOWHT(7)
 quit
 ;
 ; The group's tests.
RUN7 ;
 new DUZ
 set DUZ=7
 do PICK,SAVEPT,SAME,DUP,PURGE
 quit
 ;
 ; Returns every node of entry ien but its zero node, "|" joined.
DUMP(ien) ;
 new q,x
 set q=$name(^ZEMO(9002086.88,ien)),x=""
 for  set q=$query(@q) quit:q=""  quit:$qsubscript(q,2)'=ien  if $qlength(q)>3!($qsubscript(q,3)'=0) set x=x_$piece(q,",",3,99)_"="_@q_"|"
 quit x
 ;
 ; Returns a saved definition of user owner, made for the test.
SAVED(owner) ;
 new DUZ,ien,p,r
 set DUZ=owner
 do CREATMP^ZEMOWHR3(.r,owner,"P") set ien=$piece(r,"^",2)
 set p(.02)=1,p(.03)="Saved by "_owner_" as "_ien,p(.05)="D",p(.07)=202,p(.08)="Community" do FILETMP^ZEMOWHR3(.r,ien,.p)
 kill p set p(1)=30 do UPDTTMP^ZEMOWHR3(.r,owner,ien,1,"P",.p)
 kill p set p(1)=2,p(2)=5 do UPDTTMP^ZEMOWHR3(.r,owner,ien,107,"S",.p)
 quit ien
 ;
 ; Picking a definition: the owner works on it; anyone else gets a private temporary copy;
 ; nobody else changes it.
PICK ;
 new c,copy,ien,mine,p,r,x
 set ien=$$SAVED(8),mine=$$SAVED(7)
 do PICKDEF^ZEMOWHR3(.r,7,mine)
 do EQ^ZEMOWHT("pick own definition: the same entry, not created",r,"1^"_mine_"^0")
 do OK^ZEMOWHT("pick own definition: a savepoint is kept",$data(^ZEMOWHSP(DUZ,mine))>0)
 do DROPSP^ZEMOWHR3(.r,mine)
 do PICKDEF^ZEMOWHR3(.r,7,ien)
 set copy=$piece(r,"^",2)
 do OK^ZEMOWHT("pick another user's definition: a new entry, created",r?1"1^"1.N1"^1"&(copy'=ien))
 set x=$get(^ZEMO(9002086.88,copy,0))
 do EQ^ZEMOWHT("the copy: temporary, the caller's, named as its entry",$piece(x,"^",1,2)_"^"_$piece(x,"^",9)_"^"_$data(^ZEMO(9002086.88,"B","WH GR "_copy,copy))_"^"_$data(^ZEMO(9002086.88,"AT",$piece(x,"^",10),copy)),"WH GR "_copy_"^0^7^1^1")
 do EQ^ZEMOWHT("the copy: the definition's fields, print and screen items",$piece(x,"^",3,8)_"|"_$$DUMP(copy),$piece(^ZEMO(9002086.88,ien,0),"^",3,8)_"|"_$$DUMP(ien))
 set c=$$DUMP(ien)_^ZEMO(9002086.88,ien,0)
 set p(.05)="S" do FILETMP^ZEMOWHR3(.r,copy,.p) kill p
 set p(1)=12 do UPDTTMP^ZEMOWHR3(.r,7,copy,1,"P",.p) kill p
 do DELTYPE^ZEMOWHR3(.r,copy,107,"S")
 do EQ^ZEMOWHT("changes to the copy leave the definition as it was",$$DUMP(ien)_^ZEMO(9002086.88,ien,0),c)
 for x=".03~Renamed",".02~0" set p($piece(x,"~"))=$piece(x,"~",2) do FILETMP^ZEMOWHR3(.r,ien,.p) kill p do OK^ZEMOWHT("another user may not file "_x_" into a saved definition",r["another user")
 do DELTMP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("another user may not delete a saved definition",r["another user"&$data(^ZEMO(9002086.88,ien,0)))
 do DELTMP^ZEMOWHR3(.r,copy)
 do EQ^ZEMOWHT("the copy is deleted like any temporary entry",r_$data(^ZEMO(9002086.88,copy)),"10")
 do PICKDEF^ZEMOWHR3(.r,8,ien)
 do OK^ZEMOWHT("pick with another user's number refused",r["caller")
 set DUZ=8 do CREATMP^ZEMOWHR3(.r,8,"P") set x=$piece(r,"^",2) set DUZ=7
 do PICKDEF^ZEMOWHR3(.r,7,x)
 do OK^ZEMOWHT("pick of another user's temporary entry refused",r["another user")
 for x="",99999,"abc" do PICKDEF^ZEMOWHR3(.r,7,x) do OK^ZEMOWHT("pick of no entry "_x_" refused",r["no such")
 set p(.02)="0" do FILETMP^ZEMOWHR3(.r,mine,.p) kill p
 do EQ^ZEMOWHT("the owner may unsave a definition",r_$piece(^ZEMO(9002086.88,mine,0),"^",2),"10")
 quit
 ;
 ; Savepoints: Cancel puts the entry back, OK keeps the changes.
SAVEPT ;
 new before,ien,other,p,r
 set ien=$$SAVED(7),before=$$DUMP(ien)_$piece(^ZEMO(9002086.88,ien,0),"^",1,8)
 do SAVEPT^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("savepoint kept",r,"1")
 set p(.03)="Changed",p(.04)=1,p(.07)=203 do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 set p(1)=20 do UPDTTMP^ZEMOWHR3(.r,7,ien,1,"P",.p) kill p
 set p(1)=1 do UPDTTMP^ZEMOWHR3(.r,7,ien,103,"S",.p) kill p
 do DELTYPE^ZEMOWHR3(.r,ien,107,"S")
 do RESTSP^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("restore: the entry as it was, the savepoint gone",r_"|"_$$DUMP(ien)_$piece(^ZEMO(9002086.88,ien,0),"^",1,8)_"|"_$data(^ZEMOWHSP(DUZ,ien)),"1|"_before_"|0")
 do OK^ZEMOWHT("restore: the name index still finds it",$data(^ZEMO(9002086.88,"B","WH GR "_ien,ien)))
 do RESTSP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("restore without a savepoint refused",r["no savepoint")
 do SAVEPT^ZEMOWHR3(.r,ien)
 set p(.03)="Kept" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do DROPSP^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("drop: the changes stay, the savepoint goes",r_$piece(^ZEMO(9002086.88,ien,0),"^",3)_$data(^ZEMOWHSP(DUZ,ien)),"1Kept0")
 set other=$$SAVED(8)
 do SAVEPT^ZEMOWHR3(.r,other)
 do OK^ZEMOWHT("savepoint of another user's entry refused",r["another user"&'$data(^ZEMOWHSP(DUZ,other)))
 do CREATMP^ZEMOWHR3(.r,7,"P") set ien=$piece(r,"^",2)
 do SAVEPT^ZEMOWHR3(.r,ien)
 do DELTMP^ZEMOWHR3(.r,ien)
 do RESTSP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("restore of a deleted entry refused, nothing made, savepoint gone",r["no such"&'$data(^ZEMO(9002086.88,ien))&'$data(^ZEMOWHSP(DUZ,ien)))
 ; Kept for the user, not the connection process: another process of the user finds it,
 ; another user does not.
 set ien=$$SAVED(7)
 do SAVEPT^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("savepoint kept under the user, not the process",$data(^ZEMOWHSP(7,ien))&'$data(^ZEMOWHX($job,"sp",ien)))
 set DUZ=8 do RESTSP^ZEMOWHR3(.r,ien) set DUZ=7
 do OK^ZEMOWHT("another user's savepoint is not found",r["no savepoint"&$data(^ZEMOWHSP(7,ien)))
 set p(.03)="Changed" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do RESTSP^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("restore by the user",r_$piece(^ZEMO(9002086.88,ien,0),"^",3),"1Saved by 7 as "_ien)
 quit
 ;
 ; A saved definition's name is the owner's once per report type, letter case ignored.
DUP ;
 new a,b,other,p,r
 set a=$$SAVED(7)
 do CREATMP^ZEMOWHR3(.r,7,"P") set b=$piece(r,"^",2)
 set p(.02)=1,p(.03)=$zconvert("saved by 7 as "_a,"U") do FILETMP^ZEMOWHR3(.r,b,.p) kill p
 do EQ^ZEMOWHT("a second saved definition of the same name refused",r_"|"_$piece(^ZEMO(9002086.88,b,0),"^",2,3),"0^You already have a saved report definition named SAVED BY 7 AS "_a_".|0^")
 set p(.02)=0,p(.03)="Saved by 7 as "_a do FILETMP^ZEMOWHR3(.r,b,.p) kill p
 do EQ^ZEMOWHT("the same name on a definition not saved is accepted",r,"1")
 set p(.02)=1,p(.03)="Saved by 7 as "_a_" too" do FILETMP^ZEMOWHR3(.r,b,.p) kill p
 do EQ^ZEMOWHT("another name is accepted",r,"1")
 set p(.03)="Saved by 7 as "_a_" too",p(.05)="S" do FILETMP^ZEMOWHR3(.r,b,.p) kill p
 do EQ^ZEMOWHT("filing its own name again is accepted",r,"1")
 set DUZ=8 do CREATMP^ZEMOWHR3(.r,8,"P") set other=$piece(r,"^",2)
 set p(.02)=1,p(.03)="Saved by 7 as "_a do FILETMP^ZEMOWHR3(.r,other,.p) kill p
 set DUZ=7
 do EQ^ZEMOWHT("another user may use the name",r,"1")
 do CREATMP^ZEMOWHR3(.r,7,"R") set b=$piece(r,"^",2)
 set p(.02)=1,p(.03)="Saved by 7 as "_a do FILETMP^ZEMOWHR3(.r,b,.p) kill p
 do EQ^ZEMOWHT("the same name for another report type is accepted",r,"1")
 quit
 ;
 ; Filing what is stored changes nothing: not the entry, not its last use.
SAME ;
 new before,ien,p,r
 set ien=$$SAVED(7)
 set $piece(^ZEMO(9002086.88,ien,0),"^",11)=3200101.1
 set before=$$DUMP(ien)_^ZEMO(9002086.88,ien,0)
 set p(.03)="Saved by 7 as "_ien,p(.05)="D" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do EQ^ZEMOWHT("same fields: accepted, nothing changed",r_$$DUMP(ien)_^ZEMO(9002086.88,ien,0),"1"_before)
 set p(1)=30 do UPDTTMP^ZEMOWHR3(.r,7,ien,1,"P",.p) kill p
 set p(1)=2,p(2)=5 do UPDTTMP^ZEMOWHR3(.r,7,ien,107,"S",.p) kill p
 do DELTYPE^ZEMOWHR3(.r,ien,104,"S")
 do EQ^ZEMOWHT("same items, removal of an absent item: accepted, nothing changed",r_$$DUMP(ien)_^ZEMO(9002086.88,ien,0),"1"_before)
 set p(1)=2 do UPDTTMP^ZEMOWHR3(.r,7,ien,107,"S",.p) kill p
 do OK^ZEMOWHT("fewer values are a change",r="1"&'$data(^ZEMO(9002086.88,ien,"S",1,1,2))&($piece(^ZEMO(9002086.88,ien,0),"^",11)'=3200101.1))
 quit
 ;
 ; Purge counts from the last filing or report, not from the creation.
PURGE ;
 new filed,idle,p,r,rep,t
 set t=$$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),-10)_".1"
 for r="idle","filed","rep" do CREATMP^ZEMOWHR3(.p,7,"P") set @r=$piece(p,"^",2)
 for r="idle","filed","rep" do
 . kill ^ZEMO(9002086.88,"AT",$piece(^ZEMO(9002086.88,@r,0),"^",10),@r)
 . set $piece(^ZEMO(9002086.88,@r,0),"^",10)=t,^ZEMO(9002086.88,"AT",t,@r)=""
 kill p set p(.03)="Still in use" do FILETMP^ZEMOWHR3(.r,filed,.p)
 kill p set p("BWGRRPT")=rep,p("BWGRSALL")=1,p("BWGRCTYP")="T" do GETRPT^ZEMOWHRP(.r,6,.p,"1")
 do CREATMP^ZEMOWHR3(.r,7,"P")
 do EQ^ZEMOWHT("purge: created 10 days ago and unused goes; filed or reported on today stays",$data(^ZEMO(9002086.88,idle))_$data(^ZEMO(9002086.88,filed,0))_$data(^ZEMO(9002086.88,rep,0)),"011")
 set t=$$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),-4)_".1"
 kill ^ZEMO(9002086.88,"AT",$piece(^ZEMO(9002086.88,filed,0),"^",11),filed)
 set $piece(^ZEMO(9002086.88,filed,0),"^",11)=t,^ZEMO(9002086.88,"AT",t,filed)=""
 do CREATMP^ZEMOWHR3(.r,7,"P")
 do EQ^ZEMOWHT("purge: last used 4 days ago goes",$data(^ZEMO(9002086.88,filed)),0)
 quit
