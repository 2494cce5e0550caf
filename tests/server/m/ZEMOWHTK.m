ZEMOWHTK ;WHMR - tests: keys, the lister's table and private drafts
 ;;1.0
 ; Run: mumps -run ZEMOWHTK (see ZEMOWHT for the database it needs). Calls go through the
 ; dispatcher (DCALL^ZEMOWHT5) as users holding different keys; the users are put back as
 ; they were at the end.
 do GROUP^ZEMOWHT("K")
 quit
 ;
 ; The group's tests.
RUNK ;
 new zt9,zt9save
 merge zt9save=^ZEMOWHU
 do SETUP,DISPATCH,RIGHTS,LISTER,DRAFTS,KEYCMDS
 kill ^ZEMOWHU merge ^ZEMOWHU=zt9save
 quit
 ;
 ; Users: none (no key), clerk (WH REPORTS), mgr (WH REPORTS and WH MANAGER).
SETUP ;
 new out
 kill ^ZEMOWHU("KEYS")
 set zt9("none")=$$SETCODES^ZEMOWHDU("T9 NONE","x")
 set zt9("clerk")=$$SETCODES^ZEMOWHDU("T9 CLERK","x")
 set zt9("mgr")=$$SETCODES^ZEMOWHDU("T9 MGR","x")
 do EQ^ZEMOWHT("keys: a new user holds none",$$KEYS^ZEMOWHDU(zt9("none"),.out)_"^"_out,"0^")
 do EQ^ZEMOWHT("keys: given",$$SETKEYS^ZEMOWHDU("T9 CLERK","+WH REPORTS",.out)_"^"_out,zt9("clerk")_"^WH REPORTS")
 do EQ^ZEMOWHT("keys: two given",$$SETKEYS^ZEMOWHDU("T9 MGR","+WH MANAGER^+WH REPORTS",.out)_"^"_out,zt9("mgr")_"^WH REPORTS^WH MANAGER")
 quit
 ;
 ; Snapshots on file.
SNAPS() ;
 new i,n
 set n=0,i=0 for  set i=$order(^ZEMO(9002086.71,i)) quit:'i  set n=n+1
 quit n
 ;
 ; A report request: type, criteria "key=value" pieces separated by "|".
REQ(s,type,crit) ;
 new i
 kill s
 set s(1)="int64^"_type,s(2)="list",s(3)="txt^0"
 for i=1:1:$length(crit,"|") if $piece(crit,"|",i)'="" set s(2,i)=""""_$piece($piece(crit,"|",i),"=")_""""_$char(1)_$piece($piece(crit,"|",i),"=",2)
 quit
 ;
 ; The report key: refused without it before the parameters are looked at, in CHECK and RUN.
DISPATCH ;
 new out,r,s,st
 do REQ(.s,1,"")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("none"),.s,.r)
 do EQ^ZEMOWHT("no key: report refused",st_"^"_r,"-5^You do not hold the key this needs: WH REPORTS.")
 kill s(3)
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("none"),.s,.r)
 do EQ^ZEMOWHT("no key: refused before the parameters",st_"^"_r,"-5^You do not hold the key this needs: WH REPORTS.")
 set st=$$BEGIN^ZEMOWHDI("ZEMOWHRP PREPRPT",zt9("none"))
 set st=$$PARAM^ZEMOWHDI("int64",1),st=$$PARAM^ZEMOWHDI("list",""),st=$$PARAM^ZEMOWHDI("txt",0)
 set st=$$CHECK^ZEMOWHDI(.out) if $$FORGET^ZEMOWHDI()
 do EQ^ZEMOWHT("no key: CHECK refuses too",st_"^"_out,"-5^You do not hold the key this needs: WH REPORTS.")
 do REQ(.s,1,"")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("report key: the report runs",st,1)
 kill s
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP LISTRPTS",zt9("none"),.s,.r)
 do EQ^ZEMOWHT("no key: report types are listed",st,1)
 quit
 ;
 ; Manager rights on parameters: a register snapshot and a shared definition.
RIGHTS ;
 new c,ien,n,r,s,st
 set n=$$SNAPS()
 do REQ(.s,3,"BWA=1")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("snapshot save without the manager key refused, none saved",st_"^"_r_"^"_$$SNAPS(),"-5^You do not hold the key this needs: WH MANAGER.^"_n)
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP PREPRPT",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("snapshot save: PREPRPT refused too",st,-5)
 do REQ(.s,3,"BWA=0")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("register without a snapshot: runs, none saved",st_"^"_$$SNAPS(),"1^"_n)
 do REQ(.s,1,"BWA=1")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("BWA of another report type needs no manager key",st,1)
 do REQ(.s,3,"BWA=1")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("mgr"),.s,.r)
 do EQ^ZEMOWHT("manager: the snapshot is saved",st_"^"_$$SNAPS(),"1^"_(n+1))
 ; A shared definition: the save logic of the clerk's own draft.
 kill s set s(1)="int^"_zt9("clerk"),s(2)="txt^P"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 CREATMP",zt9("clerk"),.s,.r),ien=$piece(r,"^",2)
 kill s set s(1)="txt^"_ien,s(2)="list",s(2,1)=".02"_$char(1)_"1"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 FILETMP",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("save logic without the manager key refused, not filed",st_"^"_r_"^"_$piece(^ZEMO(9002086.88,ien,0),"^",2),"-5^You do not hold the key this needs: WH MANAGER.^0")
 set s(2,1)=".03"_$char(1)_"Mine"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 FILETMP",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("other fields of a draft need no manager key",st_"^"_r,"0^1")
 quit
 ;
 ; The lister serves the calls of the viewer and nothing else.
LISTER ;
 new c,i,line,r,s,st
 for i=1:1 set line=$piece($text(VIEWER+i),";;",2) quit:line=""  if $extract(line)'="#" do
 . kill s for c=1:1:5 set s(c)="txt^"_$piece(line,"~",c)
 . set st=$$DCALL^ZEMOWHT5("ZEMOWHFM LISTER",zt9("clerk"),.s,.r)
 . do EQ^ZEMOWHT("lister serves the viewer: "_line,st,1)
 for i=1:1 set line=$piece($text(NOTSERVED+i),";;",2) quit:line=""  do
 . kill s for c=1:1:5 set s(c)="txt^"_$piece(line,"~",c)
 . set st=$$DCALL^ZEMOWHT5("ZEMOWHFM LISTER",zt9("mgr"),.s,.r)
 . do OK^ZEMOWHT("lister refuses: "_$piece(line,"~",6),st=-3&(r[$piece(line,"~",6))&'$data(r(1)))
 kill s set s(1)="txt^2",s(2)="txt^",s(3)="int^1",s(4)="int^30"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP SRCLIST",zt9("none"),.s,.r)
 do EQ^ZEMOWHT("patient pages need the report key",st_"^"_r,"-5^You do not hold the key this needs: WH REPORTS.")
 set s(1)="txt^9999999.05"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP SRCLIST",zt9("none"),.s,.r)
 do EQ^ZEMOWHT("pages of other files need no key",st,1)
 set s(1)="txt^2"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP SRCLIST",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("patient pages with the report key",st,1)
 quit
 ;
 ; Every call the viewer makes of the lister: file~fields~number~screen~lookup, as sent.
VIEWER ;
 ;;# panels/mqfrCriteria3: the snapshots to compare
 ;;9002086.71~.01;.02~*~~
 ;;# general_retrieval/mqfrCriteria5: search templates of the patient files, looked up by name
 ;;.401~.01;2~20~I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)~WH
 ;;# general_retrieval/mqfrCriteria5: the existing definitions, before a report type is chosen
 ;;9002086.88~.01;.03;.09~*~~
 ;;# general_retrieval/mqfrCriteria5: the saved definitions of the report type chosen, with their owners
 ;;9002086.88~.01;.03;.09~*~I $P(^(0),U,2),$P(^(0),U,6)="P"~
 ;;# general_retrieval/mqfrCriteria5Capture: the caller's saved names of the report type
 ;;9002086.88~.01;.03~*~I $P(^(0),U,2),$P(^(0),U,6)="R",$P(^(0),U,9)=7~
 ;;# control/mqRunCriteria: whether the definition criteria name is saved
 ;;9002086.88~.02~*~~
 ;;
 ;
 ; Lister calls refused: file~fields~number~screen~lookup~text of the refusal.
NOTSERVED ;
 ;;2~.01;.03~10~~~does not list this file: 2
 ;;9002086.1~.01;.04~10~~~does not list this file: 9002086.1
 ;;9999999.05~.01~10~~~does not list this file: 9999999.05
 ;;.401~.01;.04~20~~~does not list this field of the file: .04
 ;;9002086.88~.01;.07~*~~~does not list this field of the file: .07
 ;;.401~.01~*~~~no larger than 100
 ;;.401~.01~101~~~no larger than 100
 ;;9002086.88~.01~*~I $P(^(0),U,1)="WH GR 1"~~does not screen on for this file: 1
 ;;.401~.01~20~I $P(^(0),U,2)=3260101~~does not screen on for this file: 2
 ;;
 ;
 ; Another user's draft is neither read, changed, deleted, copied nor reported on.
DRAFTS ;
 new ien,r,s,st,t
 kill s set s(1)="int^"_zt9("clerk"),s(2)="txt^P"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 CREATMP",zt9("clerk"),.s,.r),ien=$piece(r,"^",2)
 kill s set s(1)="int^"_zt9("clerk"),s(2)="txt^"_ien,s(3)="txt^104",s(4)="chr^S",s(5)="list",s(5,1)="1"_$char(1)_"20-30"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 UPDTTMP",zt9("clerk"),.s,.r)
 kill s set s(1)="txt^"_ien,s(2)="chr^S"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 SPITEMS",zt9("clerk"),.s,.r)
 do EQ^ZEMOWHT("draft: the owner reads its items",st_"^"_$get(r(1)),"1^104")
 for t="SPITEMS^txt^"_ien_"^chr^S","GSORTFLD^txt^"_ien,"GRSCDATA^txt^"_ien,"GETVALFT^txt^"_ien_"^txt^104^chr^S" do
 . kill s set s(1)=$piece(t,"^",2,3) set:$piece(t,"^",4)'="" s(2)=$piece(t,"^",4,5) set:$piece(t,"^",6)'="" s(3)=$piece(t,"^",6,7)
 . set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 "_$piece(t,"^"),zt9("mgr"),.s,.r)
 . do EQ^ZEMOWHT("another's draft not read: "_$piece(t,"^"),st_"^"_r_"^"_$data(r(1)),"-3^the entry belongs to another user^0")
 kill s set s(1)="int^"_zt9("mgr"),s(2)="txt^"_ien,s(3)="txt^104",s(4)="chr^S",s(5)="list",s(5,1)="1"_$char(1)_"40-50"
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 UPDTTMP",zt9("mgr"),.s,.r)
 do EQ^ZEMOWHT("another's draft not changed",r_"^"_^ZEMO(9002086.88,ien,"S",1,1,1),"0^the entry belongs to another user^20-30")
 set s(1)="int^"_zt9("clerk")
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 UPDTTMP",zt9("mgr"),.s,.r)
 do EQ^ZEMOWHT("another's draft not changed as its owner",$piece(r,"^",1)_"^"_^ZEMO(9002086.88,ien,"S",1,1,1),"0^20-30")
 kill s set s(1)="txt^"_ien
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 DELTMP",zt9("mgr"),.s,.r)
 do EQ^ZEMOWHT("another's draft not deleted",r_"^"_$data(^ZEMO(9002086.88,ien,0)),"0^the entry belongs to another user^1")
 kill s set s(1)="int^"_zt9("mgr"),s(2)="txt^"_ien
 set st=$$DCALL^ZEMOWHT5("ZEMOWHR3 PICKDEF",zt9("mgr"),.s,.r)
 do EQ^ZEMOWHT("another's draft not copied",r,"0^the entry belongs to another user")
 do REQ(.s,6,"BWGRRPT="_ien)
 set st=$$DCALL^ZEMOWHT5("ZEMOWHRP GETRPT",zt9("mgr"),.s,.r)
 do OK^ZEMOWHT("another's draft not reported on",st=1&($$JOIN^ZEMOWHT(.r)["belongs to another user: "_ien))
 quit
 ;
 ; Key changes: unknown keys and users change nothing; a database made before keys.
KEYCMDS ;
 new out
 do EQ^ZEMOWHT("keys: an unknown key changes nothing",$$SETKEYS^ZEMOWHDU("T9 CLERK","-WH REPORTS^+WH BOSS",.out)_"^"_out_"^"_$$HASKEY^ZEMOWHDU(zt9("clerk"),"WH REPORTS"),"-1^+WH BOSS^1")
 do EQ^ZEMOWHT("keys: an unknown user",$$SETKEYS^ZEMOWHDU("T9 NOBODY","+WH ADMIN",.out),0)
 do EQ^ZEMOWHT("keys: taken",$$SETKEYS^ZEMOWHDU("T9 MGR","-WH MANAGER",.out)_"^"_out,zt9("mgr")_"^WH REPORTS")
 do EQ^ZEMOWHT("keys: given once only",$$GRANTALL^ZEMOWHDU(),0)
 ; Before keys every user holds every key; the upgrade writes that into each entry, once.
 kill ^ZEMOWHU("KEYS")
 do EQ^ZEMOWHT("before keys: every key",$$HASKEY^ZEMOWHDU(zt9("none"),"WH ADMIN"),1)
 do OK^ZEMOWHT("upgrade: each user given the keys",$$GRANTALL^ZEMOWHDU()'<3)
 do EQ^ZEMOWHT("upgrade: held in the entry",$$KEYS^ZEMOWHDU(zt9("none"),.out)_"^"_out,"3^WH REPORTS^WH MANAGER^WH ADMIN")
 quit
