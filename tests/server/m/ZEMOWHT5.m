ZEMOWHT5 ;WHMR - tests: procedures called through the dispatcher's call-in sequence
 ;;1.0
 ; Run: mumps -run ZEMOWHT5 (see ZEMOWHT for the database it needs). Each call goes through
 ; BEGIN, PARAM, ITEM, RUN and FETCH of ZEMOWHDI as the call-in layer makes it.
 do GROUP^ZEMOWHT(5)
 quit
 ;
 ; The group's tests.
RUN5 ;
 do LISTS,REPORT,DEFS,ERRORS,SIGS,KEYS
 quit
 ;
 ; Calls rpc for user duz with the parameters of spec (spec(i)="kind^value", or "list" with
 ; spec(i,j)=subscript text_$char(1)_value); returns RUN's status with the text or lines in r.
DCALL(rpc,duz,spec,r) ;
 new i,j,msg,n,out,st,zwhd,zwhdr
 kill r
 set st=$$BEGIN^ZEMOWHDI(rpc,duz) if st quit st
 for i=1:1 quit:'$data(spec(i))  do  quit:st
 . if spec(i)'="list" set st=$$PARAM^ZEMOWHDI($piece(spec(i),"^"),$piece(spec(i),"^",2,999)) quit
 . set st=$$PARAM^ZEMOWHDI("list","") quit:st
 . set j="" for  set j=$order(spec(i,j)) quit:j=""  set st=$$ITEM^ZEMOWHDI($piece(spec(i,j),$char(1)),$piece(spec(i,j),$char(1),2),.msg) quit:st
 if st set r=$get(msg) quit st
 set st=$$RUN^ZEMOWHDI(.out)
 if st'=1 set r=out quit st
 set n=0
 for  quit:$$FETCH^ZEMOWHDI(.out)'>0  do UNPACK(out,.r,.n)
 quit 1
 ;
 ; Adds the lines packed in chunk out ("length:text" each) to r(n+1...).
UNPACK(out,r,n) ;
 new len,p,q
 set p=1
 for  quit:p>$length(out)  set q=$find(out,":",p),len=$extract(out,p,q-2),n=n+1,r(n)=$extract(out,q,q+len-1),p=q+len
 quit
 ;
 ; Report types and a long-list page.
LISTS ;
 new r,s,st
 set st=$$DCALL("ZEMOWHRP LISTRPTS",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: report types",st_"^"_$$COUNT^ZEMOWHT(.r)_"^"_$piece(r(1),"^",6),"1^8^frCriteria1")
 set s(1)="txt^9999999.05",s(2)="txt^",s(3)="int^1",s(4)="int^30"
 set st=$$DCALL("ZEMOWHRP SRCLIST",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: community page",st_"^"_$$COUNT^ZEMOWHT(.r)_"^"_r(1),"1^30^1^ALAMO")
 kill s set s(1)="txt^15-29,30-39"
 set st=$$DCALL("ZEMOWHRP VALAGERG",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: age groups checked",st_"^"_r,"0^1")
 quit
 ;
 ; A report whose criteria arrive as a keyed list.
REPORT ;
 new a,b,r,s,st
 set s(1)="int64^1",s(2)="list",s(3)="txt^1"
 set s(2,1)="""BWBEGDT"""_$char(1)_"3251201",s(2,2)="""BWENDDT"""_$char(1)_"3261201"
 set s(2,3)="""BWAGRG"""_$char(1)_"1",s(2,4)="""BWARR"",""ALL"""_$char(1),s(2,5)="""BWCC"",""2"""_$char(1)
 set st=$$DCALL("ZEMOWHRP GETRPT",7,.s,.r)
 set a=$$ROW^ZEMOWHT(.r,"TOTAL"),b=$$ROW^ZEMOWHT(.r,"Communities:")
 kill s set s("BWBEGDT")=3251201,s("BWENDDT")=3261201,s("BWAGRG")=1,s("BWARR","ALL")="",s("BWCC",2)=""
 do GETRPT^ZEMOWHRP(.r,1,.s,"1")
 do EQ^ZEMOWHT("dispatcher: report from a keyed list as called directly",st_"^"_a_"^"_b,"1^"_$$ROW^ZEMOWHT(.r,"TOTAL")_"^Communities: BIRCH CREEK")
 quit
 ;
 ; The definition calls act for the dispatcher's user.
DEFS ;
 new ien,r,s,st
 set s(1)="int^7",s(2)="txt^P"
 set st=$$DCALL("ZEMOWHR3 CREATMP",7,.s,.r)
 do OK^ZEMOWHT("dispatcher: create for the caller",st=0&(r?1"1^"1.N))
 set ien=$piece(r,"^",2)
 set st=$$DCALL("ZEMOWHR3 CREATMP",8,.s,.r)
 do OK^ZEMOWHT("dispatcher: create for another user refused",st=0&(r?1"0^".E))
 kill s set s(1)="txt^"_ien,s(2)="list",s(2,1)=".03"_$char(1)_"Name",s(2,2)=".05"_$char(1)_"T"
 set st=$$DCALL("ZEMOWHR3 FILETMP",8,.s,.r)
 do OK^ZEMOWHT("dispatcher: another user cannot file",st=0&(r["another user"))
 set st=$$DCALL("ZEMOWHR3 FILETMP",7,.s,.r)
 kill s set s(1)="txt^"_ien
 set st=$$DCALL("ZEMOWHR3 GRSCDATA",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: fields filed by their numeric keys",r,"Name^0^T")
 kill s set s(1)="int^7",s(2)="txt^"_ien,s(3)="txt^107",s(4)="chr^S",s(5)="list",s(5,1)="1"_$char(1)_"4",s(5,2)="2"_$char(1)_"ALL"
 set st=$$DCALL("ZEMOWHR3 UPDTTMP",7,.s,.r)
 kill s set s(1)="txt^"_ien,s(2)="txt^107",s(3)="chr^S"
 set st=$$DCALL("ZEMOWHR3 GETVALFT",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: pointer values filed and read back",$$JOIN^ZEMOWHT(.r),"4^DEER RIVER|ALL^Community")
 kill s set s(1)="txt^"_ien
 set st=$$DCALL("ZEMOWHR3 DELTMP",7,.s,.r)
 do EQ^ZEMOWHT("dispatcher: delete",st_"^"_r_"^"_$data(^ZEMO(9002086.88,ien)),"0^1^0")
 quit
 ;
 ; Refusals come back as M errors with their text; nothing runs.
ERRORS ;
 new r,s,st
 kill ^ZEMOWHT("evil")
 set s(1)="txt^.401",s(2)="txt^.01",s(3)="txt^20",s(4)="txt^I $P(^(0),U,4)=2 S ^ZEMOWHT(""evil"")=1",s(5)="txt^"
 set st=$$DCALL("ZEMOWHFM LISTER",7,.s,.r)
 do OK^ZEMOWHT("dispatcher: bad screen is an M error naming the fault",st=-3&(r["screen refused: unexpected text"))
 do OK^ZEMOWHT("dispatcher: nothing of the screen ran",'$data(^ZEMOWHT("evil")))
 kill s set s(1)="txt^12",s(2)="txt^",s(3)="int^1",s(4)="int^30"
 set st=$$DCALL("ZEMOWHRP SRCLIST",7,.s,.r)
 do OK^ZEMOWHT("dispatcher: unknown file is an M error",st=-3&(r["not a file with a long list: 12"))
 quit
 ;
 ; Parameters that do not fit the procedure's signature are refused before it runs, by RUN
 ; and by CHECK (the check of a job before it starts).
SIGS ;
 new c,i,j,line,out,p,r,s,st
 for i=1:1 set line=$piece($text(SIGCASES+i),";;",2) quit:line=""  do
 . kill s set p=$piece(line,"~",2)
 . for j=1:1:$select(p="":0,1:$length(p,"|")) set s(j)=$piece(p,"|",j)
 . set st=$$DCALL($piece(line,"~"),7,.s,.r)
 . set c=$$BEGIN^ZEMOWHDI($piece(line,"~"),7)
 . for j=1:1:$select(p="":0,1:$length(p,"|")) set c=$$PARAM^ZEMOWHDI($piece(s(j),"^"),$piece(s(j),"^",2))
 . set c=$$CHECK^ZEMOWHDI(.out) if $$FORGET^ZEMOWHDI()
 . do EQ^ZEMOWHT("signature: "_$piece(line,"~",1,2),st_"^"_$get(r)_"|"_c_"^"_out,"-2^"_$piece(line,"~",3)_"|-2^"_$piece(line,"~",3))
 set c=$$BEGIN^ZEMOWHDI("ZEMOWHR3 FILETMP",7),c=$$PARAM^ZEMOWHDI("txt",1),c=$$PARAM^ZEMOWHDI("list","")
 do EQ^ZEMOWHT("signature: a fitting call passes the check",$$CHECK^ZEMOWHDI(.out)_"^"_out,"0^")
 if $$FORGET^ZEMOWHDI()
 quit
 ;
 ; rpc~parameters ("kind^value" or "list" for an empty list, "|" separated)~reason
SIGCASES ;
 ;;ZEMOWHRP LISTRPDS~~the procedure takes 1 (int), not 0
 ;;ZEMOWHRP LISTRPTS~int^1~the procedure takes 0 (none), not 1
 ;;ZEMOWHR3 GRITEMS~list|txt^P~parameter 1 must be txt, not a list
 ;;ZEMOWHR3 GETVALFT~txt^1|txt^101~the procedure takes 3 (txt,txt,chr), not 2
 ;;ZEMOWHRP GETRPT~int64^1|txt^x|txt^0~parameter 2 must be a list
 ;;ZEMOWHR3 UPDTTMP~int^7|txt^1|txt^1|chr^P|txt^1~parameter 5 must be a list
 ;;ZEMOWHRP SRCLIST~txt^2|txt^|int^1|int^30|int^1~the procedure takes 4 (txt,txt,int,int), not 5
 ;;
 ;
 ; Subscript text that M could not take as it stands is refused with a reason, not an error.
KEYS ;
 new i,j,k,r,s,st
 for k="1"_$translate($justify("",60)," ","0"),"-1234567890123456789012345","""a"","_$translate($justify("",40)," ","9") do
 . kill s set s(1)="list",s(1,1)=k_$char(1)_"v"
 . set st=$$DCALL("ZEMOWH ECHO",7,.s,.r)
 . do EQ^ZEMOWHT("subscript refused: "_$extract(k,1,40),st_"^"_$get(r),"-2^subscript is neither a quoted string nor a canonical number")
 for i=1,2 do
 . if i=1 set k=""""_$translate($justify("",9000)," ","a")_""""
 . if i=2 set k="" for j=1:1:31 set k=k_$select(j=1:"",1:",")_""""_$translate($justify("",300)," ","b")_""""
 . kill s set s(1)="list",s(1,1)=k_$char(1)_"v"
 . set st=$$DCALL("ZEMOWH ECHO",7,.s,.r)
 . do EQ^ZEMOWHT("subscript text too long: "_$length(k)_" characters",st_"^"_$get(r),"-2^subscript text too long")
 kill s set s(1)="list",s(1,1)=""""_$translate($justify("",7000)," ","c")_""""_$char(1)_"v"
 set st=$$DCALL("ZEMOWH ECHO",7,.s,.r)
 do EQ^ZEMOWHT("subscript of 7000 characters taken",st_"^"_$length($get(r(2))),"1^"_(5+7002+2))
 quit
