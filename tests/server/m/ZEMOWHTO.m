ZEMOWHTO ;WHMR - tests: the general retrieval report's print order and its headings
 ;;1.0
 ; Run: mumps -run ZEMOWHTO (see ZEMOWHT for the database it needs). Definitions are filed
 ; through the filing procedures as ZEMOWHT6 files them (DEF^ZEMOWHT6: type~count type~
 ; template~screens~sort~prints~dates).
 do GROUP^ZEMOWHT("O")
 quit
 ;
 ; The group's tests.
RUNO ;
 new DUZ
 set DUZ=7
 do WIDTHS,ORDER,BADORDER,HEADINGS,ONEEACH
 quit
 ;
 ; Every offered print item's default width holds its name and the blank after it, so that
 ; no heading is cut.
WIDTHS ;
 new i,line,short
 set short=""
 for i=1:1 set line=$piece($text(ITEMS+i^ZEMOWHR3),";;",2) quit:line=""  if $piece(line,"^")="P",$piece(line,"^",5)<($length($piece(line,"^",4))+1) set short=short_" "_$piece(line,"^",4)
 do EQ^ZEMOWHT("default widths hold their headings",short,"")
 quit
 ;
 ; The report's column headings (its line that starts with two blanks and Age, Chart or
 ; Patient), trimmed.
HEAD(r) ;
 new i,x
 set x=""
 for i=1:1 quit:'$data(r(i))  if r(i)?2" "1(1"Age",1"Chart",1"Patient").E set x=$$TRIM^ZEMOWHT(r(i)) quit
 quit x
 ;
 ; Returns the items of entry ien as SPITEMS gives them, "|" between.
STORED(ien) ;
 new i,r,x
 do SPITEMS^ZEMOWHR3(.r,ien,"P")
 set x="" for i=1:1 quit:'$data(r(i))  set x=x_$select(i>1:"|",1:"")_r(i)
 quit x
 ;
 ; The print order: by name until one is filed, then the filed order with the items it does
 ; not name after it by name; other filings keep it; an empty order is by name again.
ORDER ;
 new e,ien,line,p,r
 set line="P~D~~~201~1:14,2:10,4:4~"
 set ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 do EQ^ZEMOWHT("print order: by name without one",$$HEAD(.r),"Age Chart Num Patient Name")
 do EQ^ZEMOWHT("print order: stored items by name without one",$$STORED(ien),"4^4|2^10|1^14")
 kill p set p(.12)="1,4" do FILETMP^ZEMOWHR3(.r,ien,.p)
 do EQ^ZEMOWHT("print order filed",r,"1")
 do EQ^ZEMOWHT("print order: stored items in it, with their places",$$STORED(ien),"1^14^1|4^4^2|2^10")
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 do EQ^ZEMOWHT("print order: the report follows it, the rest by name",$$HEAD(.r),"Patient Name  Age Chart Num")
 do OK^ZEMOWHT("print order: the criteria list the items in it",$$ROW^ZEMOWHT(.r,"Patient Name- column width 14")'=""&($$ROW^ZEMOWHT(.r,"Age- column width")'=""))
 kill p set p(.05)="D",p(.04)=1 do FILETMP^ZEMOWHR3(.r,ien,.p)
 do EQ^ZEMOWHT("print order: a filing without it keeps it",$$STORED(ien),"1^14^1|4^4^2|2^10")
 kill p set p(.12)="2,1,4" do FILETMP^ZEMOWHR3(.r,ien,.p)
 kill p set p(1)=10 do DELTYPE^ZEMOWHR3(.r,ien,2,"P")
 do EQ^ZEMOWHT("print order: a removed item leaves it",$$STORED(ien),"1^14^2|4^4^3")
 kill p set p(1)=13 do UPDTTMP^ZEMOWHR3(.r,7,ien,2,"P",.p)
 do EQ^ZEMOWHT("print order: an item added again takes its place back",$$STORED(ien),"2^13^1|1^14^2|4^4^3")
 kill p set p(.12)="" do FILETMP^ZEMOWHR3(.r,ien,.p)
 do EQ^ZEMOWHT("print order: an empty one is by name again",r_"|"_$$STORED(ien)_"|"_$data(^ZEMO(9002086.88,ien,"PO")),"1|4^4|2^13|1^14|0")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; A print order that names no print item of the type, or one twice, is refused and the
 ; stored one kept.
BADORDER ;
 new i,ien,p,r,v
 set ien=$$DEF^ZEMOWHT6("P~D~~~201~1:14,2:10~",0) quit:'ien
 kill p set p(.12)="2,1" do FILETMP^ZEMOWHR3(.r,ien,.p)
 for v="1,1","1,,2","1,","abc","8","1^2","01" do
 . kill p set p(.12)=v,p(.04)=1 do FILETMP^ZEMOWHR3(.r,ien,.p)
 . do EQ^ZEMOWHT("bad print order "_v_": refused, nothing filed",$piece(r,"^")_"|"_$get(^ZEMO(9002086.88,ien,"PO"))_"|"_$piece(^ZEMO(9002086.88,ien,0),"^",4),"0|2,1|0")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; A heading with nothing under it is left out: only a detailed report has the output
 ; heading.
HEADINGS ;
 new e,ien,line,p,r,t
 for t="T","S","D" do
 . set line="P~"_t_"~~~202~2:13~"
 . set ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 . kill p do CRIT^ZEMOWHT6(line,ien,.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 . do EQ^ZEMOWHT("count type "_t_": the output heading only over print items",$$ROW^ZEMOWHT(.r,"REPORT/OUTPUT Type:")'="",t="D")
 . do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Sorted on a value that each patient of the template holds alone, a detailed report lists
 ; the rows without a heading and count per value and says so under its criteria; one value
 ; of two patients keeps every heading.
ONEEACH ;
 new a,b,c,e,i,ien,line,p,pat,r,t,x
 set t=$order(^ZEMO(.401,"B"),-1)+1,^ZEMO(.401,t,0)="ZZ ONE EACH^3261201^1^2",^ZEMO(.401,"B","ZZ ONE EACH",t)=""
 ; Three patients of three names.
 set pat=0,c=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat!(c=3)  set x=$piece(^ZEMO(2,pat,0),"^") if '$data(a(x)) set a(x)=pat,^ZEMO(.401,t,1,pat)="",c=c+1
 set line="P~D~ZZ ONE EACH~~201~2:13~"
 set ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 set c=0,b=0 for i=1:1 quit:'$data(r(i))  set:r(i)?1"  Count: ".E c=c+1 set:r(i)?1"Patient Name: ".E b=b+1 if r(i)?2" "6N.E set x(i)=r(i)
 do EQ^ZEMOWHT("one row each: no sort heading nor count per value",c_"|"_b,"0|0")
 do EQ^ZEMOWHT("one row each: the line that says so, under the criteria",$$ROW^ZEMOWHT(.r,"Each Patient Name"),"Each Patient Name holds one patient: listed without sort headings.")
 do EQ^ZEMOWHT("one row each: the rows in the sort's order, then the total",$$COUNT^ZEMOWHT(.x)_"|"_$$TRIM^ZEMOWHT($get(r($order(r(""),-1)))),"3|Total patients: 3")
 do OK^ZEMOWHT("one row each: the rows by patient name",$$ROWORDER(.r,.a))
 ; A second patient of one of the names: that value holds two.
 set x=$order(a("")),pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  if $piece(^ZEMO(2,pat,0),"^")'=x,'$data(^ZEMO(.401,t,1,pat)) quit
 set b=^ZEMO(2,pat,0),$piece(^ZEMO(2,pat,0),"^")=x,^ZEMO(.401,t,1,pat)=""
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 set c=0 for i=1:1 quit:'$data(r(i))  set:r(i)?1"  Count: ".E c=c+1
 do EQ^ZEMOWHT("two rows of one value: every value keeps its heading and count",c_"|"_$$ROW^ZEMOWHT(.r,"Each Patient Name"),"3|")
 set ^ZEMO(2,pat,0)=b
 kill ^ZEMO(.401,t),^ZEMO(.401,"B","ZZ ONE EACH")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Returns 1 when the chart numbers of the rows of report r come in the order of the names
 ; of a (a(name)=patient).
ROWORDER(r,a) ;
 new i,n,want,got
 set (want,got)="",n=""
 for  set n=$order(a(n)) quit:n=""  set want=want_$piece(^ZEMO(2,a(n),0),"^",4)_","
 for i=1:1 quit:'$data(r(i))  if r(i)?2" "6N.E set got=got_$$TRIM^ZEMOWHT($extract(r(i),3,14))_","
 quit got=want
