ZEMOWHT3 ;WHMR - tests: the life of a report definition entry
 ;;1.0
 ; Run: mumps -run ZEMOWHT3 (see ZEMOWHT for the database it needs).
 do GROUP^ZEMOWHT(3)
 quit
 ;
 ; The group's tests.
RUN3 ;
 new DUZ
 set DUZ=7
 do LIFE,VALUES,REFUSED,REASONS,OFFERED,PURGE
 quit
 ;
 ; Create, file fields, add and remove items, read back, delete.
LIFE ;
 new ien,p,r
 do CREATMP^ZEMOWHR3(.r,7,"R")
 do OK^ZEMOWHT("create: reply 1^entry number",r?1"1^"1.N)
 set ien=$piece(r,"^",2)
 do EQ^ZEMOWHT("create: owner, type and defaults",$piece(^ZEMO(9002086.88,ien,0),"^",2,9),"0^^0^D^R^^^7")
 set p(.02)=0,p(.03)="Open needs",p(.04)=1,p(.05)="S",p(.07)=207,p(.08)="Visit Date"
 do FILETMP^ZEMOWHR3(.r,ien,.p)
 do EQ^ZEMOWHT("file fields: accepted",r,"1")
 do GRSCDATA^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("file fields: read back as name^separate page^count type",r,"Open needs^1^S")
 do GSORTFLD^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("file fields: sort item read back",r,207)
 do SET(ien,"P",1,"1~25"),SET(ien,"P",9,"1~12"),SET(ien,"P",1,"1~30")
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"P")
 do EQ^ZEMOWHT("print items: added once each, width replaced",$$JOIN^ZEMOWHT(.r),"1^30|9^12")
 do SET(ien,"S",103,"1~1"),SET(ien,"S",104,"1~20-40"),SET(ien,"S",109,"2~A|4~P"),SET(ien,"S",110,"1~1|2~ALL")
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"S")
 do EQ^ZEMOWHT("screen items: read back in order",$$JOIN^ZEMOWHT(.r),"103|104|109|110")
 do DELTYPE^ZEMOWHR3(.r,ien,104,"S")
 do EQ^ZEMOWHT("remove item: accepted",r,"1")
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"S")
 do EQ^ZEMOWHT("remove item: gone, others kept",$$JOIN^ZEMOWHT(.r),"103|109|110")
 kill r do GETVALFT^ZEMOWHR3(.r,ien,104,"S")
 do EQ^ZEMOWHT("removed item: one empty value line",$$COUNT^ZEMOWHT(.r)_"^"_$get(r(1)),"1^")
 kill r do GETVALFT^ZEMOWHR3(.r,ien,"","S")
 do EQ^ZEMOWHT("values of no item: no lines",$data(r),0)
 do DELTYPE^ZEMOWHR3(.r,ien,9,"P")
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"P")
 do EQ^ZEMOWHT("remove print item",$$JOIN^ZEMOWHT(.r),"1^30")
 do DELTMP^ZEMOWHR3(.r,ien)
 do EQ^ZEMOWHT("delete: accepted",r,"1")
 do EQ^ZEMOWHT("delete: entry and its index nodes gone",$data(^ZEMO(9002086.88,ien))_$data(^ZEMO(9002086.88,"B","WH GR "_ien)),"00")
 quit
 ;
 ; Adds item of category cat to entry ien with values "key~value|key~value".
SET(ien,cat,item,vals) ;
 new i,p,r
 for i=1:1:$length(vals,"|") set p($piece($piece(vals,"|",i),"~"))=$piece($piece(vals,"|",i),"~",2)
 do UPDTTMP^ZEMOWHR3(.r,7,ien,item,cat,.p)
 do EQ^ZEMOWHT("add item "_cat_" "_item_" "_vals,r,"1")
 quit
 ;
 ; Values come back in the forms the value editors read, for each value kind.
VALUES ;
 new i,ien,line,p,r
 do CREATMP^ZEMOWHR3(.r,7,"R") set ien=$piece(r,"^",2)
 for i=1:1 set line=$piece($text(VALCASES+i),";;",2) quit:line=""  do
 . if $piece(line,"#",2)'="" do SET(ien,"S",$piece(line,"#"),$piece(line,"#",2))
 . kill r do GETVALFT^ZEMOWHR3(.r,ien,$piece(line,"#"),"S")
 . do EQ^ZEMOWHT("values of item "_$piece(line,"#"),$$JOIN^ZEMOWHT(.r),$piece(line,"#",3))
 kill p do UPDTTMP^ZEMOWHR3(.r,7,ien,110,"S",.p)
 do EQ^ZEMOWHT("empty pointer list filed",r,"1")
 kill r do GETVALFT^ZEMOWHR3(.r,ien,110,"S")
 do EQ^ZEMOWHT("empty pointer list reads back no lines",$data(r),0)
 kill p do UPDTTMP^ZEMOWHR3(.r,7,ien,109,"S",.p)
 kill r do GETVALFT^ZEMOWHR3(.r,ien,109,"S")
 do EQ^ZEMOWHT("empty code list replaces the stored codes",$data(r),0)
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"S")
 do OK^ZEMOWHT("items with no values stay in the entry",$$JOIN^ZEMOWHT(.r)["109"&($$JOIN^ZEMOWHT(.r)["110"))
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; item#values filed (key~value|...)#lines read back (joined by "|")
VALCASES ;
 ;;101#1~3250101^3251231#3250101^3251231
 ;;102#1~A:M#A:M
 ;;103#1~1#1
 ;;104#1~10-20#10-20
 ;;105#1~0#0
 ;;106#1~2|2~ALL#2^BAKER,LINDA|ALL^Case Manager
 ;;107#1~15#15^OWL CREEK
 ;;109#2~A|4~P#A|P
 ;;110##
 ;;111##
 ;;112#1~U#U
 ;;
 ;
 ; Refusals: another user, a user number that is not the caller's, bad values, saved entries.
REFUSED ;
 new DUZ,ien,p,r,x
 set DUZ=7
 do CREATMP^ZEMOWHR3(.r,8,"P")
 do OK^ZEMOWHT("create: another user's number refused",$extract(r)="0"&(r["caller"))
 do CREATMP^ZEMOWHR3(.r,7,"Q")
 do OK^ZEMOWHT("create: bad report type refused",$extract(r)="0")
 do CREATMP^ZEMOWHR3(.r,7,"P") set ien=$piece(r,"^",2)
 set x=^ZEMO(9002086.88,ien,0)
 set DUZ=8
 set p(.03)="taken" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do OK^ZEMOWHT("file fields: another user refused",r["another user")
 set p(1)=10 do UPDTTMP^ZEMOWHR3(.r,8,ien,1,"P",.p) kill p
 do OK^ZEMOWHT("add item: another user refused",r["another user")
 do DELTYPE^ZEMOWHR3(.r,ien,1,"P")
 do OK^ZEMOWHT("remove item: another user refused",r["another user")
 do DELTMP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("delete: another user refused",r["another user"&$data(^ZEMO(9002086.88,ien,0)))
 set DUZ=7
 set p(1)=10 do UPDTTMP^ZEMOWHR3(.r,8,ien,1,"P",.p) kill p
 do OK^ZEMOWHT("add item: user number not the caller's refused",r["caller")
 set p(.02)=1,p(.03)="bad^name" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do OK^ZEMOWHT("file fields: caret in a value refused, nothing filed",$extract(r)="0"&(^ZEMO(9002086.88,ien,0)=x))
 set p(.06)="R" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do OK^ZEMOWHT("file fields: report type cannot be changed",$extract(r)="0"&(^ZEMO(9002086.88,ien,0)=x))
 set p(.05)="X" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do OK^ZEMOWHT("file fields: bad count type refused",$extract(r)="0")
 set p(.07)=207 do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do OK^ZEMOWHT("file fields: sort item of the other report type refused",$extract(r)="0")
 for x="1~abc","1~0","2~10","1~10|2~20" do REFUSE(ien,"P",1,x)
 for x="1~20-10","1~abc" do REFUSE(ien,"S",104,x)
 for x="1~M:A" do REFUSE(ien,"S",102,x)
 for x="1~2","1~" do REFUSE(ien,"S",105,x)
 for x="1~3251301^3251231","1~3250101" do REFUSE(ien,"S",101,x)
 for x="1~X","1~F;M" do REFUSE(ien,"S",108,x)
 for x="1~9999","1~1.5","1~A" do REFUSE(ien,"S",107,x)
 for x="1~1" do REFUSE(ien,"S",113,x),REFUSE(ien,"S",109,x),REFUSE(ien,"P",8,x)
 for x="0~1","a~1" do REFUSE(ien,"S",103,x)
 kill r do SPITEMS^ZEMOWHR3(.r,ien,"S")
 do EQ^ZEMOWHT("refused values filed nothing",$data(r),0)
 set p(.02)=1,p(.03)="Kept" do FILETMP^ZEMOWHR3(.r,ien,.p) kill p
 do DELTMP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("delete: a saved definition is never deleted",$extract(r)="0"&$data(^ZEMO(9002086.88,ien,0)))
 for x=987654,"1E99","1"_$translate($justify("",60)," ","0"),"-1","abc" do BADIEN(x)
 for x="1~"_"1"_$translate($justify("",60)," ","0"),"1~1E99" do REFUSE(ien,"S",107,x)
 quit
 ;
 ; Every refusal of a filing names the field or item and the rule it breaks.
REASONS ;
 new i,ien,line,p,r,x
 do CREATMP^ZEMOWHR3(.r,7,"P") set ien=$piece(r,"^",2)
 for i=1:1 set line=$piece($text(REASONCASES+i),";;",2) quit:line=""  do
 . kill p
 . for x=1:1:$length($piece(line,"#",3),"|") set p($piece($piece($piece(line,"#",3),"|",x),"~"))=$piece($piece($piece(line,"#",3),"|",x),"~",2)
 . if $piece(line,"#")="F" do FILETMP^ZEMOWHR3(.r,ien,.p)
 . if $piece(line,"#")'="F" do UPDTTMP^ZEMOWHR3(.r,7,ien,$piece(line,"#",2),"S",.p)
 . do EQ^ZEMOWHT("refusal of "_$piece(line,"#",2)_" "_$piece(line,"#",3),$piece(r,"^",2,9),$piece(line,"#",4))
 kill p set p(1)="A:"_$translate($justify("",220)," ","B") do UPDTTMP^ZEMOWHR3(.r,7,ien,102,"S",.p)
 do EQ^ZEMOWHT("refusal of a text range of 222 characters",r,"0^The value of ""Patient Name"" is longer than 200 characters.")
 kill p set p(.03)=$translate($justify("",201)," ","T") do FILETMP^ZEMOWHR3(.r,ien,.p)
 do EQ^ZEMOWHT("refusal of a title of 201 characters",r,"0^The report title is longer than 200 characters. Field .03")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; F (FILETMP) or S (UPDTTMP)#item#values key~value|...#the reason given
REASONCASES ;
 ;;S#104#1~64-50#The value of "Age" is not a valid range. The range is reversed: 64 is above 50. A numeric range is one number (50) or two joined by "-", the lower first (50-64).
 ;;S#102#1~C:A#The value of "Patient Name" is not a valid range. The range is reversed: "C" comes after "A". A text range is one text (A) or two joined by ":", the first coming first in alphabetical order, letter case ignored (A:C).
 ;;S#105#1~2#The value of "Pregnant" takes only 1 (yes) or 0 (no).
 ;;S#103#1~0#The value of "History of Abnormal Results" takes only 1 (yes).
 ;;S#101#1~3250101#The value of "Date of Birth" takes two FileMan dates, the begin and the end, joined by "^".
 ;;S#108#1~F|2~X#Value 2 of "Sex" is not one of the item's codes.
 ;;S#107#1~9999#Value 1 of "Community" is not an entry of the item's file.
 ;;F#.03#.03~a^b#The report title must not hold "^". Field .03
 ;;F#.04#.04~2#The separate page choice must be 1 (yes) or 0 (no). Field .04
 ;;F#.05#.05~X#The count type must be T (total), S (sub-counts) or D (detailed). Field .05
 ;;
 ;
 ; Expects entry number x, which names no entry, to be refused by the filing calls and to read
 ; back nothing.
BADIEN(x) ;
 new a,p,r
 set a="" do DELTMP^ZEMOWHR3(.r,x) set a=a_$piece(r,"^",1,2)_"|"
 set p(.03)="x" do FILETMP^ZEMOWHR3(.r,x,.p) set a=a_$piece(r,"^",1,2)_"|"
 kill p set p(1)=10 do UPDTTMP^ZEMOWHR3(.r,7,x,1,"P",.p) set a=a_$piece(r,"^",1,2)_"|"
 do DELTYPE^ZEMOWHR3(.r,x,1,"P") set a=a_$piece(r,"^",1,2)_"|"
 do GSORTFLD^ZEMOWHR3(.r,x) set a=a_r_"|"
 do GRSCDATA^ZEMOWHR3(.r,x) set a=a_r_"|"
 kill r do SPITEMS^ZEMOWHR3(.r,x,"S") set a=a_$data(r)_"|"
 kill r do GETVALFT^ZEMOWHR3(.r,x,101,"S") set a=a_$data(r)
 do EQ^ZEMOWHT("no entry "_$extract(x,1,12)_": refused, nothing read",a,"0^no such report definition entry|0^no such report definition entry|0^no such report definition entry|0^no such report definition entry|||0|0")
 quit
 ;
 ; Expects item of category cat with values vals to be refused.
REFUSE(ien,cat,item,vals) ;
 new i,p,r
 for i=1:1:$length(vals,"|") set p($piece($piece(vals,"|",i),"~"))=$piece($piece(vals,"|",i),"~",2)
 do UPDTTMP^ZEMOWHR3(.r,7,ien,item,cat,.p)
 do OK^ZEMOWHT("add item "_cat_" "_item_" "_vals_" refused",$extract(r)="0"&(r["^"))
 quit
 ;
 ; Offered items: every value kind among the screen items; print widths; sort items.
OFFERED ;
 new e,i,k,kinds,r,t
 for t="P","R" do
 . set e=$$CALL^ZEMOWHT("GRITEMS",.r,"S",t)
 . set kinds="" for i=1:1:$$COUNT^ZEMOWHT(.r) set k=$extract($piece(r(i),"^",3)) set:"QR"[k k=k_$extract($piece(r(i),"^",3),3) set:kinds'[(","_k_",") kinds=kinds_","_k_","
 . for k="D","F","J","N","Y","QP","QS","RP","RS","X" do OK^ZEMOWHT("screen items of type "_t_" offer kind "_k,kinds[(","_k_","))
 set e=$$CALL^ZEMOWHT("GRITEMS",.r,"P","P")
 do OK^ZEMOWHT("print items have default widths",$$COUNT^ZEMOWHT(.r)>3&($piece(r(1),"^",3)?1.N))
 set e=$$CALL^ZEMOWHT("GRITEMS",.r,"R","P")
 do OK^ZEMOWHT("sort items are id^name",$length(r(1),"^")=2&(+r(1)>0))
 set e=$$CALL^ZEMOWHT("GRITEMS",.r,"X","P")
 do OK^ZEMOWHT("offered items: bad category is an error",e'="")
 quit
 ;
 ; Temporary entries older than the purge age go at the next creation; saved ones stay.
PURGE ;
 new old,r,saved,t
 do CREATMP^ZEMOWHR3(.r,7,"P") set old=$piece(r,"^",2)
 do CREATMP^ZEMOWHR3(.r,7,"P") set saved=$piece(r,"^",2)
 set ^ZEMO(9002086.88,saved,0)=$piece(^ZEMO(9002086.88,saved,0),"^",1)_"^1^"_$piece(^ZEMO(9002086.88,saved,0),"^",3,99)
 kill ^ZEMO(9002086.88,"AT",$piece(^ZEMO(9002086.88,saved,0),"^",10),saved)
 set t=$$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),-10)_".1"
 for r=old,saved do
 . kill ^ZEMO(9002086.88,"AT",$piece(^ZEMO(9002086.88,r,0),"^",10),r)
 . set $piece(^ZEMO(9002086.88,r,0),"^",10)=t
 set ^ZEMO(9002086.88,"AT",t,old)=""
 do CREATMP^ZEMOWHR3(.r,7,"P")
 do EQ^ZEMOWHT("purge: old temporary entry deleted, old saved entry kept",$data(^ZEMO(9002086.88,old))_$data(^ZEMO(9002086.88,saved,0)),"01")
 quit
