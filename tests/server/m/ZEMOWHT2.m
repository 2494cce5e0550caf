ZEMOWHT2 ;WHMR - tests: report types, descriptions, long-list pages, the lister
 ;;1.0
 ; Run: mumps -run ZEMOWHT2 (see ZEMOWHT for the database it needs).
 do GROUP^ZEMOWHT(2)
 quit
 ;
 ; The group's tests.
RUN2 ;
 do TYPES,PAGES,SNAPS,LISTER,SEED
 quit
 ;
 ; Report type lines name every panel, the discard flag of the snapshot-saving type, and
 ; each type has a description.
TYPES ;
 new i,n,panel,r,d
 do LISTRPTS^ZEMOWHRP(.r)
 for i=1:1:$$COUNT^ZEMOWHT(.r) set panel=$piece(r(i),"^",6),n(panel)=$get(n(panel))+1 do
 . kill d do LISTRPDS^ZEMOWHRP(.d,+r(i))
 . do OK^ZEMOWHT("report type "_+r(i)_" has a description of several lines",$$COUNT^ZEMOWHT(.d)>1)
 . do EQ^ZEMOWHT("report type "_+r(i)_" has six pieces",$length(r(i),"^"),6)
 do EQ^ZEMOWHT("report types on each panel",+$get(n("frCriteria1"))_"^"_+$get(n("noCriteria"))_"^"_+$get(n("frCriteria2"))_"^"_+$get(n("frCriteria3"))_"^"_+$get(n("frCriteria4"))_"^"_+$get(n("frCriteria5")),"2^2^1^1^1^1")
 for i=1:1:$$COUNT^ZEMOWHT(.r) if $piece(r(i),"^",6)="frCriteria2" do EQ^ZEMOWHT("snapshot-saving type discards its criteria",$piece(r(i),"^",5),"1")
 kill d do LISTRPDS^ZEMOWHRP(.d,99)
 do EQ^ZEMOWHT("unknown report type: one line saying so",$$COUNT^ZEMOWHT(.d),1)
 quit
 ;
 ; Pages of the communities walked forwards and backwards, at both ends; names that share
 ; a beginning, and names with blanks and punctuation, in M's order.
PAGES ;
 new all,e,i,last,r,x,y
 set e=$$CALL^ZEMOWHT("SRCLIST",.all,9999999.05,"",1,1000)
 do EQ^ZEMOWHT("long list: whole file in name order",$$COUNT^ZEMOWHT(.all)_"^"_$$JOIN^ZEMOWHT(.all),"125^"_$$BWALK(9999999.05))
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"",1,4)
 do EQ^ZEMOWHT("long list: first page from the start",$$JOIN^ZEMOWHT(.r),"1^ALAMO|16^ALAMO SPRINGS|17^ANTELOPE WELLS|18^ARROWHEAD")
 set x="",last=""
 for i=1:1:100 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,last,1,4) quit:'$data(r)  set x=x_$select(x="":"",1:"|")_$$JOIN^ZEMOWHT(.r),last=$piece(r($$COUNT^ZEMOWHT(.r)),"^",2) quit:$$COUNT^ZEMOWHT(.r)<4
 do EQ^ZEMOWHT("long list: forward pages join without gaps or repeats",x,$$JOIN^ZEMOWHT(.all))
 do EQ^ZEMOWHT("long list: forward pages end with a short page",i,32)
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"",-1,3)
 do EQ^ZEMOWHT("long list: backward page from the end",$$JOIN^ZEMOWHT(.r),"123^WINDY RIDGE|124^WOLF CREEK|125^YELLOW PINE")
 set x="",last=""
 for i=1:1:100 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,last,-1,4) quit:'$data(r)  set x=$$JOIN^ZEMOWHT(.r)_$select(x="":"",1:"|")_x,last=$piece(r(1),"^",2) quit:$$COUNT^ZEMOWHT(.r)<4
 do EQ^ZEMOWHT("long list: backward pages join in name order",x,$$JOIN^ZEMOWHT(.all))
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"YELLOW PINE",1,30)
 do EQ^ZEMOWHT("long list: nothing after the last entry",$data(r),0)
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"ALAMO",-1,30)
 do EQ^ZEMOWHT("long list: nothing before the first entry",$data(r),0)
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"K",1,2)
 do EQ^ZEMOWHT("long list: after a typed start text",$$JOIN^ZEMOWHT(.r),"56^KETTLE FALLS|11^KETTLE LAKE")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"K",-1,2)
 do EQ^ZEMOWHT("long list: before a typed start text",$$JOIN^ZEMOWHT(.r),"10^JUNIPER|55^JUNIPER FLATS")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"CEDAR FLATS",1,2)
 do EQ^ZEMOWHT("long list: a longer name after the name it begins with",$$JOIN^ZEMOWHT(.r),"29^CEDAR FLATS EAST|30^CEDAR HOLLOW")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"NORTH FORK",1,4)
 do EQ^ZEMOWHT("long list: blank before hyphen before letters",$$JOIN^ZEMOWHT(.r),"70^NORTH FORK JUNCTION|71^NORTH RIDGE|72^NORTH-WEST BEND|73^O'BRIEN'S MILL")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9002086.01,"",1,1000)
 do EQ^ZEMOWHT("long list: case managers",$$COUNT^ZEMOWHT(.r)_"^"_$piece(r(1),"^",2)_"^"_$$JOIN^ZEMOWHT(.r),"47^ADAMS,KAREN^"_$$BWALK(9002086.01))
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9002086.01,"O",1,2)
 do EQ^ZEMOWHT("long list: case managers with an apostrophe",$$JOIN^ZEMOWHT(.r),"27^O'BRIEN,KATHLEEN|28^O'NEIL,MARGARET")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9002086.2,"",1,30)
 do EQ^ZEMOWHT("long list: procedure types",$$COUNT^ZEMOWHT(.r)_"^"_$piece(r(1),"^",2),"21^BONE DENSITY SCAN")
 for y="1234.5","","ABC","9002086.1","2.0","1E99","1"_$translate($justify("",60)," ","0") set e=$$CALL^ZEMOWHT("SRCLIST",.r,y,"",1,30) do OK^ZEMOWHT("long list: unknown file """_y_""" is an error",e["not a file with a long list"&'$data(r))
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"",0,30) do OK^ZEMOWHT("long list: direction 0 is an error",e["direction")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"",1,0) do OK^ZEMOWHT("long list: count 0 is an error",e["count")
 set e=$$CALL^ZEMOWHT("SRCLIST",.r,9999999.05,"",1,"5a") do OK^ZEMOWHT("long list: count 5a is an error",e["count")
 quit
 ;
 ; Returns the entries of file as "ien^name" joined by "|", walked in its "B" index.
BWALK(file) ;
 new ien,name,x
 set x="",name=""
 for  set name=$order(^ZEMO(file,"B",name)) quit:name=""  set ien="" for  set ien=$order(^ZEMO(file,"B",name,ien)) quit:ien=""  set x=x_$select(x="":"",1:"|")_ien_"^"_name
 quit x
 ;
 ; Snapshot pages: "ien^date^description" in name order.
SNAPS ;
 new e,r
 set e=$$CALL^ZEMOWHT("SNAPLIST",.r,"",1,30)
 do EQ^ZEMOWHT("snapshots: eight in name order",$$COUNT^ZEMOWHT(.r)_"^"_$piece(r(1),"^",1,2),"8^1^DEC 11, 2024@09:00")
 do EQ^ZEMOWHT("snapshots: description piece",$piece(r(8),"^",3),"Quarterly register counts, SEP 02, 2026")
 set e=$$CALL^ZEMOWHT("SNAPLIST",.r,"",-1,1)
 do EQ^ZEMOWHT("snapshots: last page backwards",+r(1)_"^"_$$COUNT^ZEMOWHT(.r),"8^1")
 quit
 ;
 ; The lister: fields, external values, count, lookup text, unknown files and fields.
LISTER ;
 new e,r
 set e=$$CALL^ZEMOWHT("LIST",.r,9002086.71,".01;.02","*","","")
 do EQ^ZEMOWHT("lister: snapshots with date text",$$COUNT^ZEMOWHT(.r)_"^"_r(8),"8^8^Register snapshot 2026-09-02 09:00^SEP 02, 2026@09:00")
 set e=$$CALL^ZEMOWHT("LIST",.r,9999999.05,".01","3","","")
 do EQ^ZEMOWHT("lister: at most the number asked",$$JOIN^ZEMOWHT(.r),"1^ALAMO|16^ALAMO SPRINGS|17^ANTELOPE WELLS")
 set e=$$CALL^ZEMOWHT("LIST",.r,9999999.05,".01;.02","*","","MAPLE")
 do EQ^ZEMOWHT("lister: lookup text keeps names that begin with it",$$JOIN^ZEMOWHT(.r),"13^MAPLE GROVE^013|64^MAPLE RIDGE^064")
 set e=$$CALL^ZEMOWHT("LIST",.r,9999999.05,".01","*","","X")
 do EQ^ZEMOWHT("lister: lookup text without match",$data(r),0)
 set e=$$CALL^ZEMOWHT("LIST",.r,2,".01;.05;.07","1","","")
 do OK^ZEMOWHT("lister: pointer and code values are external",$piece(r(1),"^",3)?1.U.E&("^YES^NO^"[("^"_$piece(r(1),"^",4)_"^")))
 set e=$$CALL^ZEMOWHT("LIST",.r,.401,".01;2","*","I $P(^(0),U,4)=2","WH P")
 do EQ^ZEMOWHT("lister: screen and lookup together; field 2",$$JOIN^ZEMOWHT(.r),"1^WH PREGNANT PATIENTS^Patients recorded as pregnant")
 for y=12345,"1"_$translate($justify("",60)," ","0") set e=$$CALL^ZEMOWHT("LIST",.r,y,".01","*","","") do OK^ZEMOWHT("lister: unknown file "_$extract(y,1,10)_" is an error",e["unknown file")
 for y=".01;.99",".01;"_"1"_$translate($justify("",60)," ","0") set e=$$CALL^ZEMOWHT("LIST",.r,.401,y,"*","","") do OK^ZEMOWHT("lister: unknown field "_$extract(y,1,10)_" is an error",e["unknown field")
 set e=$$CALL^ZEMOWHT("LIST",.r,.401,".01","x","","")
 do OK^ZEMOWHT("lister: bad number is an error",e["number")
 quit
 ;
 ; The seed is deterministic and refuses a database that holds patients.
SEED ;
 new a,b,e,r,same
 kill ^ZEMOWHT("copy")
 merge ^ZEMOWHT("copy")=^ZEMO
 set e=$$CALL^ZEMOWHT("SEED",.r,10,$$ANCHOR^ZEMOWHT())
 do OK^ZEMOWHT("seed refuses a database that holds patients",e["already holds patients")
 kill ^ZEMO
 set e=$$CALL^ZEMOWHT("SEED",.r,$$NPAT^ZEMOWHT(),$$ANCHOR^ZEMOWHT())
 set a=$name(^ZEMO),b=$name(^ZEMOWHT("copy")),same=1
 for  set a=$query(@a),b=$query(@b) do  quit:'same  quit:a=""
 . if a="",b'["(""copy""," quit
 . if a=""!(b="") set same=0 quit
 . if $piece(a,"(",2,99)'=$piece(b,"""copy"",",2,99) set same=0 quit
 . if @a'=@b set same=0
 do OK^ZEMOWHT("seed of the same size and anchor gives the same data",same&(e=""))
 kill ^ZEMOWHT("copy")
 quit
