ZEMOWHT6 ;WHMR - tests: the general retrieval report against counts made from the data
 ;;1.0
 ; Run: mumps -run ZEMOWHT6 (see ZEMOWHT for the database it needs). Each case files a
 ; definition through the filing procedures, runs the report and compares it with counts
 ; made here by walking every patient and every procedure by entry number, with this
 ; routine's own reading of each item.
 do GROUP^ZEMOWHT(6)
 quit
 ;
 ; The group's tests.
RUN6 ;
 new DUZ
 set DUZ=7
 do TABLE,COUNTS,PLANS,CRITERIA,WIDTHS,PAGES,EMPTY,BAD,CANCEL
 quit
 ;
 ; The item table: every offered item has data the report can apply, of the kind its value
 ; descriptor gives, with the same codes and pointed-to file.
TABLE ;
 new c,d,f,i,id,k,line,ok,r,t,why
 set ok=1,why=""
 for i=1:1 set line=$piece($text(ITEMS+i^ZEMOWHR3),";;",2) quit:line=""  do
 . set c=$piece(line,"^"),id=$piece(line,"^",2),d=$piece(line,"^",5)
 . set f=$$FIELD^ZEMOWHR3($piece(line,"^",6)),t=$piece(f,"^",3),k=$extract(d)
 . if f="" set ok=0,why=why_" "_id quit
 . if c="S",k="X" quit:$piece(f,"^",2)=""  set ok=0,why=why_" "_id quit
 . if $piece(f,"^",2)="" set ok=0,why=why_" "_id quit
 . if c'="S" quit
 . if k="D",t'="D" set ok=0
 . if k="N",t'="N" set ok=0
 . if k="F",t'="T" set ok=0
 . if "JY"[k,t'="B" set ok=0
 . if "QR"[k,$extract(d,3)="P",t'=("P"_$piece($piece(d,"|",2),",")) set ok=0
 . if "QR"[k,$extract(d,3)="S",t'=("S"_$piece(d,"|",2)) set ok=0
 . if 'ok set why=why_" "_id
 do OK^ZEMOWHT("item table: every item's data fits its kind"_why,ok)
 quit
 ;
 ; Report type~count type~template~screens "id=key:value;...,..."~sort item~print items
 ; "id:width,..." (Chart Number first in name order)~visit dates begin^end.
CASES ;
 ;;P~T~~~~~
 ;;P~T~WH PREGNANT PATIENTS~~~~
 ;;P~S~~104=1:40-60~202~~
 ;;P~S~~104=1:45~202~~
 ;;P~D~~102=1:EATON~204~2:10~
 ;;P~S~WH ABNORMAL HISTORY~105=1:0~203~~
 ;;P~D~~107=1:2;2:5,103=1:1~201~2:10,1:30~
 ;;P~D~~101=1:2900101^2990101~205~2:10,3:13~
 ;;P~D~~102=1:CARSON:EATON~204~2:10~
 ;;P~D~~106=1:ALL,108=1:F~203~2:10,5:20~
 ;;P~S~~114=1:A;2:U~202~~
 ;;P~D~WH ALAMO PATIENTS~105=1:1~202~2:10~
 ;;R~T~~~~~3251201^3261201
 ;;R~S~~109=2:A;3:U~206~~3251201^3261201
 ;;R~D~WH ALAMO PATIENTS~110=1:1;2:2~207~2:10,9:13~3261201^3251201
 ;;R~D~~111=1:3260101^3260630,112=1:C~208~2:10,8:25~3220101^3261231
 ;;R~S~~~207~~3261101^3261201
 ;;R~D~~104=1:20-39,107=1:ALL~206~2:10~3260901^3261201
 ;;
 ;
 ; Each case's total, its sub-counts and its rows against the counts made here.
COUNTS ;
 new e,exp,i,ien,line,p,r
 for i=1:1 set line=$piece($text(CASES+i),";;",2) quit:line=""  do
 . set ien=$$DEF(line,0) quit:'ien
 . kill p do CRIT(line,ien,.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 . kill exp do EXPECT(line,.exp)
 . if e'="" do OK^ZEMOWHT("case "_line_": no M error ("_e_")",0) quit
 . do CHECK(line,.r,.exp)
 . if exp("n") do DISCL(line,.exp)
 . do TABLE6(line,.exp)
 . do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Every walk gives the same report: each case runs with each walk forced (zgrplan) and its
 ; lines and table part, less the run date, are compared with the walk the generator chose.
 ; The cases take the index of a template or a community, the patients read before the file
 ; (screens on patients), the patients kept while the date index is walked, and neither.
PLANS ;
 new C,e,got,i,ien,line,out,p,plan,r,taken,want,w,zgrplan
 for i=1:1 set line=$piece($text(PCASES+i),";;",2) quit:line=""  do
 . set ien=$$DEF(line,0) quit:'ien
 . kill p do CRIT(line,ien,.p)
 . set taken=""
 . for w="","tmpl","comm","pats","file","date" do  quit:e'=""
 . . set zgrplan=w,e=$$CRIT^ZEMOWHGR(.p,.C) if e'="" do OK^ZEMOWHT("case "_line_": criteria read ("_e_")",0) quit
 . . set plan=$$PLAN^ZEMOWHGR(.C) set:w="" want("plan")=plan set:taken'[(","_plan) taken=taken_","_plan
 . . kill r do GR^ZEMOWHGR(.r,.p,"1") set e=$$TABLE^ZEMOWHRU(.out),got=out
 . . set e="" for  set e=$order(r(e)) quit:e=""  set:r(e)'["Run date: " got=got_$char(10)_r(e)
 . . set e=""
 . . if w="" set want=got quit
 . . if got'=want do EQ^ZEMOWHT("case "_line_": walk "_plan_" gives the report of walk "_want("plan")_" (first line that differs)",$$FIRSTDIF(got,want),$$FIRSTDIF(want,got))
 . do OK^ZEMOWHT("case "_line_": walks "_$extract(taken,2,99)_" give one report ("_$length(want,$char(10))_" lines)",e="")
 . do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Returns the first line of text a (lines joined by line feeds) that differs from b's.
FIRSTDIF(a,b) ;
 new i
 for i=1:1:$length(a,$char(10)) quit:$piece(a,$char(10),i)'=$piece(b,$char(10),i)
 quit i_": "_$piece(a,$char(10),i)
 ;
 ; Cases of PLANS, written as CASES.
PCASES ;
 ;;P~D~~107=1:2;2:5,103=1:1~201~2:10,1:30~
 ;;P~D~WH ALAMO PATIENTS~105=1:1,107=1:2;2:5~202~2:10~
 ;;P~S~~114=1:A;2:U~202~~
 ;;R~D~~104=1:40-60,109=1:A~206~2:10,9:13~3220101^3261231
 ;;R~D~~107=1:2;2:5,111=1:3260101^3260630~208~2:10,8:25~3220101^3261231
 ;;R~D~WH ALAMO PATIENTS~110=1:1;2:2~207~2:10,9:13~3261201^3251201
 ;;R~S~~109=2:A;3:U~206~~3251201^3261201
 ;;R~S~~104=1:20-39~207~~3220101^3261231
 ;;R~T~~~~~3220101^3261231
 ;;R~D~~104=1:20-39,109=1:A;2:N~202~2:10,4:4,5:20~3220101^3261231
 ;;
 ;
 ; The table part the report staged for case line: for a total, one row of the count; for
 ; sub-counts, a row per sort value whose counts are exp's; for a detailed report, none.
TABLE6(line,exp) ;
 new g,k,n,out,rec,rows,sum,type
 set type=$piece(line,"~",2),n=$$TABLE^ZEMOWHRU(.out)
 if type="D" do EQ^ZEMOWHT("case "_line_": no table part",n,0) quit
 if type="T" do EQ^ZEMOWHT("case "_line_": the total's table part",out,"c"_$char(9)_$char(9)_"Count"_$char(10)_"r"_$char(9)_$piece($piece(out,$char(10),2),$char(9),2)_$char(9)_exp("n")) quit
 if 'exp("n") do EQ^ZEMOWHT("case "_line_": no sub-counts, no table part",n,0) quit
 set rows=0,sum=0 for k=2:1:$length(out,$char(10)) set rec=$piece(out,$char(10),k),rows=rows+($piece(rec,$char(9))="r"),sum=sum+$piece(rec,$char(9),3)
 set n=0 for g=1,2 set k="" for  set k=$order(exp(g,k)) quit:k=""  set n=n+1
 do EQ^ZEMOWHT("case "_line_": a table row per sort value",rows,n)
 do EQ^ZEMOWHT("case "_line_": the table's sub-counts add up to the total",sum,exp("n"))
 quit
 ;
 ; Files a definition entry for case line (separate page spag); returns its number, or 0
 ; after a FAIL line.
DEF(line,spag) ;
 new err,i,id,ien,j,p,r,s,type,v
 set type=$piece(line,"~")
 do CREATMP^ZEMOWHR3(.r,7,type) set ien=$piece(r,"^",2)
 if 'ien do OK^ZEMOWHT("case "_line_": entry created",0) quit 0
 set err=""
 set p(.04)=spag,p(.05)=$piece(line,"~",2) set:$piece(line,"~",5)'="" p(.07)=$piece(line,"~",5)
 do FILETMP^ZEMOWHR3(.r,ien,.p) set:r'="1" err=err_" fields: "_r
 set s=$piece(line,"~",6)
 for i=1:1:$length(s,",") set id=$piece(s,",",i) if id'="" kill p set p(1)=$piece(id,":",2) do UPDTTMP^ZEMOWHR3(.r,7,ien,$piece(id,":"),"P",.p) set:r'="1" err=err_" print "_id_": "_r
 set s=$piece(line,"~",4)
 for i=1:1:$length(s,",") set id=$piece($piece(s,",",i),"="),v=$piece($piece(s,",",i),"=",2) if id'="" do
 . kill p for j=1:1:$length(v,";") set p($piece($piece(v,";",j),":"))=$piece($piece(v,";",j),":",2,9)
 . do UPDTTMP^ZEMOWHR3(.r,7,ien,id,"S",.p) set:r'="1" err=err_" screen "_id_": "_r
 if err'="" do OK^ZEMOWHT("case "_line_": definition filed"_err,0) quit 0
 quit ien
 ;
 ; The criteria list of case line on entry ien.
CRIT(line,ien,p) ;
 set p("BWGRRPT")=ien,p("BWGRPTVS")=$piece(line,"~"),p("BWGRTITL")="",p("BWGRCTYP")=$piece(line,"~",2)
 set p("BWGRSALL")=$select($piece(line,"~",3)="":1,1:0),p("BWGRSEAT")=$piece(line,"~",3)
 set p("BWGRBD")=$piece($piece(line,"~",7),"^"),p("BWGRED")=$piece($piece(line,"~",7),"^",2)
 quit
 ;
 ; Counts case line from the data: exp("n"), and per group g and sort key k exp(g,k) the
 ; count, exp(g,k,"label") and exp(g,k,"chart",chart number) the rows.
EXPECT(line,exp) ;
 new b,d,e,ien,last,pat,sort,t,tm,type,x
 set type=$piece(line,"~"),sort=$piece(line,"~",5),exp("n")=0
 set tm=$piece(line,"~",3),t="" if tm'="" set t=$order(^ZEMO(.401,"B",tm,""))
 set b=$piece($piece(line,"~",7),"^"),e=$piece($piece(line,"~",7),"^",2) if b>e set x=b,b=e,e=x
 do LASTRES(.last)
 if type="P" set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  do
 . if t'="",'$data(^ZEMO(.401,t,1,pat)) quit
 . do ONE(line,pat,0,sort,.last,.exp)
 if type="R" set ien=0 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  do
 . set x=^ZEMO(9002086.1,ien,0),d=$piece(x,"^",3)
 . if d<b!(d>e) quit
 . if t'="",'$data(^ZEMO(.401,t,1,+x)) quit
 . do ONE(line,+x,ien,sort,.last,.exp)
 quit
 ;
 ; Adds patient pat (procedure proc) to exp when every screen of case line takes it.
ONE(line,pat,proc,sort,last,exp) ;
 new g,i,id,k,lab,ok,s,v
 set s=$piece(line,"~",4),ok=1
 for i=1:1:$length(s,",") set id=$piece($piece(s,",",i),"=") if id'="" do  quit:'ok
 . set ok=$$MATCH(id,$$VAL(id,pat,proc,.last),$piece($piece(s,",",i),"=",2))
 if 'ok quit
 set exp("n")=exp("n")+1,exp("pat",pat)=""
 if sort="" quit
 set v=$$VAL(sort,pat,proc,.last),lab=$$SLABEL(sort,v)
 set g=$select(v="":2,1:1),k=$select(v="":0,sort=204:+v,sort=205!(sort=207):v,1:lab)
 set exp(g,k)=$get(exp(g,k))+1,exp(g,k,"label")=$select(v="":"(no value)",1:lab)
 set exp(g,k,"chart",$piece(^ZEMO(2,pat,0),"^",4))=$get(exp(g,k,"chart",$piece(^ZEMO(2,pat,0),"^",4)))+1
 quit
 ;
 ; The latest result of each patient, from every procedure in entry order.
LASTRES(last) ;
 new d,ien,x
 kill last
 set ien=0 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0),d=$piece(x,"^",3) if d'<$get(last(+x,"d")) set last(+x,"d")=d,last(+x)=$piece(x,"^",4)
 quit
 ;
 ; Returns the value of item id (screen, print or sort) of patient pat and procedure proc.
VAL(id,pat,proc,last) ;
 new t,x,y
 set x=^ZEMO(2,pat,0),y=$select(proc:^ZEMO(9002086.1,proc,0),1:"")
 if id=101!(id=3)!(id=205) quit $piece(x,"^",3)
 if id=102!(id=1)!(id=201) quit $piece(x,"^")
 if id=103 quit $piece(x,"^",8)
 if id=104!(id=4)!(id=204) set t=$$TODAY^ZEMOWHRU() quit $extract(t,1,3)-$extract($piece(x,"^",3),1,3)-($extract(t,4,7)<$extract($piece(x,"^",3),4,7))
 if id=105!(id=7) quit $piece(x,"^",7)
 if id=106!(id=6)!(id=203) quit $piece(x,"^",6)
 if id=107!(id=5)!(id=202) quit $piece(x,"^",5)
 if id=108 quit $piece(x,"^",2)
 if id=2 quit $piece(x,"^",4)
 if id=109!(id=10)!(id=208) quit $piece(y,"^",4)
 if id=110!(id=8)!(id=206) quit $piece(y,"^",2)
 if id=111!(id=9)!(id=207) quit $piece(y,"^",3)
 if id=112!(id=11) quit $piece(y,"^",5)
 if id=114 quit $get(last(pat))
 quit ""
 ;
 ; Returns 1 when value v passes screen item id with the values "key:value;...".
MATCH(id,v,vals) ;
 new a,i,lo,hi,w
 if v="" quit 0
 set w=$piece(vals,":",2,9)
 if id=101!(id=111) set lo=$piece(w,"^"),hi=$piece(w,"^",2) quit (v'<lo)&(v'>hi)
 ; One value is a range of one.
 if id=104 set lo=$piece(w,"-"),hi=$select(w["-":$piece(w,"-",2),1:lo) quit (v'<lo)&(v'>hi)
 if id=102 set lo=$piece(w,":"),hi=$select(w[":":$piece(w,":",2),1:lo) quit $select(lo]]v:0,'(v]]hi):1,1:$extract(v,1,$length(hi))=hi)
 if id=103!(id=105) quit +v=w
 set a=0
 for i=1:1:$length(vals,";") set w=$piece($piece(vals,";",i),":",2) if w="ALL"!(w=v) set a=1
 quit a
 ;
 ; Returns the shown text of value v of sort item id.
SLABEL(id,v) ;
 if v="" quit ""
 if id=202 quit $piece(^ZEMO(9999999.05,v,0),"^")
 if id=203 quit $piece(^ZEMO(9002086.01,v,0),"^")
 if id=206 quit $piece(^ZEMO(9002086.2,v,0),"^")
 if id=205!(id=207) quit $$FMTE^ZEMOWHRU(v)
 if id=208 quit $select(v="N":"NORMAL",v="A":"ABNORMAL",v="U":"UNSATISFACTORY",v="P":"PENDING",1:v)
 quit v
 ;
 ; Compares report r of case line with the counts exp.
CHECK(line,r,exp) ;
 new ct,unit
 set ct=$piece(line,"~",2),unit=$select($piece(line,"~")="P":"patients",1:"procedures")
 if 'exp("n") do OK^ZEMOWHT("case "_line_": nothing matches",$$ROW^ZEMOWHT(.r,"No "_unit_" match the criteria.")'="") quit
 do EQ^ZEMOWHT("case "_line_": total",$$TRIM^ZEMOWHT($$ROW^ZEMOWHT(.r,"Total "_unit)),$select(ct="S":"Total "_unit_$justify(exp("n"),50-$length("Total "_unit)),1:"Total "_unit_": "_exp("n")))
 if ct="S" do SUBS(line,.r,.exp)
 if ct="D" do ROWS(line,.r,.exp)
 quit
 ;
 ; Sub-counts: one line per sort value in the order of the sort, each with its count.
SUBS(line,r,exp) ;
 new g,i,k,want,got
 set want="" for g=1,2 set k="" for  set k=$order(exp(g,k)) quit:k=""  set want=want_$$LJ^ZEMOWHRU(exp(g,k,"label"),40)_$justify(exp(g,k),10)_"|"
 set got="" for i=1:1 quit:'$data(r(i))  if r(i)?1"---".E quit
 for i=i+1:1 quit:'$data(r(i))  quit:r(i)?1"---".E  set got=got_r(i)_"|"
 do EQ^ZEMOWHT("case "_line_": sub-counts",got,want)
 quit
 ;
 ; Detailed rows: the sort values in order, each value's rows (their chart numbers) and count;
 ; when each value holds one row, the rows in the order of the values, without headings.
ROWS(line,r,exp) ;
 new c,g,got,i,k,lab,n,sub,want,x
 if $$ROW^ZEMOWHT(.r,"Each "_$$SORTNAME($piece(line,"~",5))_" holds one")'="" do ONEROWS(line,.r,.exp) quit
 set sub=$$SORTNAME($piece(line,"~",5))_": ",lab=""
 for i=1:1 quit:'$data(r(i))  set x=r(i) do
 . if $extract(x,1,$length(sub))=sub set lab=$extract(x,$length(sub)+1,$length(x)),got("order")=$get(got("order"))_lab_"|" quit
 . if lab="" quit
 . if x?1"  Count: "1.N set got(lab,"n")=$piece(x,": ",2),lab="" quit
 . if $extract(x,1,2)="  " set c=$$TRIM^ZEMOWHT($extract(x,3,11)),got(lab,c)=$get(got(lab,c))+1
 set want="",n=""
 for g=1,2 set k="" for  set k=$order(exp(g,k)) quit:k=""  set lab=exp(g,k,"label"),want=want_lab_"|" do
 . set x="" for  set x=$order(exp(g,k,"chart",x)) quit:x=""  if $get(got(lab,x))'=exp(g,k,"chart",x) set n=n_" "_lab_"/"_x
 . set x="" for  set x=$order(got(lab,x)) quit:x=""  if x'="n",'$data(exp(g,k,"chart",x)) set n=n_" "_lab_"/"_x
 . if $get(got(lab,"n"))'=exp(g,k) set n=n_" count of "_lab
 do EQ^ZEMOWHT("case "_line_": sort values in order",$get(got("order")),want)
 do EQ^ZEMOWHT("case "_line_": rows and counts of each sort value",n,"")
 quit
 ;
 ; Rows of a report whose sort values each hold one: so they do, and the rows' chart numbers
 ; come in the order of the values.
ONEROWS(line,r,exp) ;
 new g,got,i,k,many,want,x
 set (got,want)="",many=0
 for g=1,2 set k="" for  set k=$order(exp(g,k)) quit:k=""  set:exp(g,k)'=1 many=1 set x=$order(exp(g,k,"chart","")) set want=want_x_"|"
 for i=1:1 quit:'$data(r(i))  if r(i)?2" "6N.E set got=got_$$TRIM^ZEMOWHT($extract(r(i),3,11))_"|"
 do EQ^ZEMOWHT("case "_line_": one row per sort value, in order, without headings",many_"|"_got,"0|"_want)
 quit
 ;
 ; The patients a run recorded for the disclosure store: exactly those it lists or counts (a
 ; line "A-B" is every number from A to B).
DISCL(line,exp) ;
 new f,got,i,p,want,x
 set f=$ztrnlnm("WHMR_DISCLOSE"),(got,want)=""
 if f="" do OK^ZEMOWHT("case "_line_": the disclosure store's file is named",0) quit
 open f:(readonly:stream) use f
 for  read x quit:$zeof  set:x'="" p(x)="" if x?1.N1"-"1.N kill p(x) for i=$piece(x,"-"):1:$piece(x,"-",2) set p(i)=""
 close f use $principal
 set x="" for  set x=$order(p(x)) quit:x=""  set got=got_x_","
 set x="" for  set x=$order(exp("pat",x)) quit:x=""  set want=want_x_","
 do EQ^ZEMOWHT("case "_line_": patients recorded",got,want)
 quit
 ;
 ; Returns the name of sort item id.
SORTNAME(id) ;
 quit $piece($$ITEM^ZEMOWHR3("R",id,$select(id<206:"P",1:"R")),"^",2)
 ;
 ; The criteria lines say the definition in the words of the panel's summary.
CRITERIA ;
 new e,i,ien,line,p,r,want,x
 set line="P~D~~105=1:0,107=1:3;2:ALL;3:1,101=1:2900101^2800101,108=1:F~203~4:4,2:10~"
 set ien=$$DEF(line,1) quit:'ien
 kill p do CRIT(line,ien,.p) set p("BWGRSALL")=0,p("BWGRSEAT")="WH ABNORMAL HISTORY"
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 set x="" for i=4:1 quit:'$data(r(i))  quit:r(i)?2" "1"Age".E  quit:r(i)?1"No ".E  set x=x_r(i)_"|"
 set want="Report type: List or Count WH Patients|Patient search template: WH ABNORMAL HISTORY|Count type: Detailed, separate page for each sort value||"
 set want=want_"Selection Criteria:|   Community|      CEDAR FLATS|      Community|      ALAMO|   Date of Birth|      JAN 01, 1980 to JAN 01, 1990|   Pregnant|      NO Pregnant|   Sex|      FEMALE|"
 set want=want_"REPORT/OUTPUT Type:|   PRINT Items Selected:|      Age- column width 4|      Chart Number- column width 10|      Total Report width (including column margins - 2 spaces):  16||"
 set want=want_"SORT Item: |   Patients will be sorted by:  Case Manager||"
 do EQ^ZEMOWHT("criteria lines in the words of the summary",x,want)
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; The width rule: columns of exactly their width after two blanks, values cut to the width
 ; less one, no line wider than the total width (or the 80 of title and criteria), a UTF-8
 ; character never split.
WIDTHS ;
 new bad,e,i,ien,line,n,name,p,pat,r,t,tw,want,x
 set line="P~D~~~201~2:10,1:7,4:4,5:3~",tw=2+4+10+3+7
 set ien=$$DEF(line,0) quit:'ien
 kill p do CRIT(line,ien,.p) set p("BWGRSALL")=1
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"0")
 set bad=0,n=0
 for i=1:1 quit:'$data(r(i))  set x=r(i) do
 . if $length(x)>$select(tw>80:tw,1:80) set bad=bad+1
 . if $extract(x,7,12)?6N set n=n+1 if $length(x)'=tw!($extract(x,1,2)'="  ")!($extract(x,6)'=" ")!($extract(x,13,16)'="    ")!($extract(x,19)'=" ")!($extract(x,26)'=" ") set bad=bad+1
 do OK^ZEMOWHT("width rule: "_n_" rows of exactly 2 + the widths, each value a blank short of its width",bad=0&(n=$$NPAT^ZEMOWHT()))
 set x=$$ROW^ZEMOWHT(.r,"Age ")
 do EQ^ZEMOWHT("width rule: headings cut to the width less one",x,"  Age Chart Num Co Patien ")
 ; A name of two-byte characters cut inside the width: whole characters only.
 set pat=5,name=$piece(^ZEMO(2,pat,0),"^")
 set t=$order(^ZEMO(.401,"B"),-1)+1,^ZEMO(.401,t,0)="ZZ UTF8 TEST^3261201^1^2",^ZEMO(.401,"B","ZZ UTF8 TEST",t)="",^ZEMO(.401,t,1,pat)=""
 set $piece(^ZEMO(2,pat,0),"^")="Z"_$char(195,150)_$char(195,139)_",A"_$char(195,133)_"NA"
 set p("BWGRSALL")=0,p("BWGRSEAT")="ZZ UTF8 TEST"
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 set x="" for i=1:1 quit:'$data(r(i))  if r(i)[(100000+pat) set x=r(i)
 set want="  "_$$LJ^ZEMOWHRU($$VAL(4,pat,0),4)_$$LJ^ZEMOWHRU(100000+pat,10)_$$LJ^ZEMOWHRU($extract($piece(^ZEMO(9999999.05,$piece(^ZEMO(2,pat,0),"^",5),0),"^"),1,2),3)_"Z"_$char(195,150)_$char(195,139)_",A"_$char(195,133)_" "
 do EQ^ZEMOWHT("width rule: a UTF-8 value is cut after whole characters and padded by characters",x,want)
 set $piece(^ZEMO(2,pat,0),"^")=name
 kill ^ZEMO(.401,t),^ZEMO(.401,"B","ZZ UTF8 TEST")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Pages: a separate page before each new sort value (also of unlimited length), headings
 ; repeated on every page, no page longer than the page length.
PAGES ;
 new brk,e,i,ien,j,line,long,n,p,r,sub,u
 set line="P~D~~~202~2:10,1:30~"
 set ien=$$DEF(line,1) quit:'ien
 kill p do CRIT(line,ien,.p)
 for u="0","1" do
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,u)
 . set brk=0,n=0,long=0,sub=0,j=0
 . for i=1:1 quit:'$data(r(i))  do
 . . if r(i)="**PAGE BREAK**" set j=0 quit
 . . set j=j+1 if j>60,u="0" set long=1
 . . if r(i)?1"Community: ".E set sub=sub+1 if sub>1 set brk=brk+((r(i-4)="**PAGE BREAK**")&($extract(r(i-2),1,6)="  Char"))
 . do OK^ZEMOWHT("separate page ("_$select(u:"unlimited",1:"pages of 60")_"): each sort value after the page break and headings",sub>1&(brk=(sub-1))&'long)
 set p("BWGRSPAG")=0
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"0")
 set n=0,brk=0,long=0,j=0
 for i=1:1 quit:'$data(r(i))  do
 . if r(i)="**PAGE BREAK**" set j=0,n=n+1 set:$extract(r(i+2),1,6)'="  Char" brk=1 quit
 . set j=j+1 set:j>60 long=1
 do OK^ZEMOWHT("pages of 60 lines with the headings repeated ("_n_" breaks)",n>3&'brk&'long)
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; An item filed without values matches nothing, and the criteria say so.
EMPTY ;
 new e,ien,line,p,r
 set line="P~D~~107=1:1~201~2:10~"
 set ien=$$DEF(line,0) quit:'ien
 kill p set p(1)=1 do DELTYPE^ZEMOWHR3(.r,ien,107,"S") kill p do UPDTTMP^ZEMOWHR3(.r,7,ien,107,"S",.p)
 kill p do CRIT(line,ien,.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 do OK^ZEMOWHT("an item without values: nothing matches and the criteria say why",e=""&($$ROW^ZEMOWHT(.r,"No patients match the criteria.")'="")&($$ROW^ZEMOWHT(.r,"(no values: nothing can match)")'=""))
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Bad requests: a report that says what is wrong, never an M error.
BAD ;
 new e,i,ien,line,other,p,r,want,x
 set ien=$$DEF("P~D~~~201~2:10~",0) quit:'ien
 set DUZ=8 do CREATMP^ZEMOWHR3(.r,8,"P") set other=$piece(r,"^",2) set DUZ=7
 for i=1:1 set line=$piece($text(BADCASES+i),";;",2) quit:line=""  do
 . kill p set p("BWGRRPT")=ien,p("BWGRSALL")=1
 . for x=1:1:$length($piece(line,"~"),"|") if $piece(line,"~")'="" set p($piece($piece($piece(line,"~"),"|",x),"="))=$piece($piece($piece(line,"~"),"|",x),"=",2)
 . if $get(p("BWGRRPT"))="OTHER" set p("BWGRRPT")=other
 . if $get(p("BWGRTITL"))="LONG" set p("BWGRTITL")=$translate($justify("",201)," ","x")
 . if $get(p("BWGRRPT"))="NOSORT" set p("BWGRRPT")=$$DEF("P~S~~~~~",0)
 . if $get(p("BWGRRPT"))="NOPRINT" set p("BWGRRPT")=$$DEF("P~D~~~201~~",0)
 . if $get(p("BWGRRPT"))="PROC" set p("BWGRRPT")=$$DEF("R~D~~~207~2:10~",0)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1")
 . set want=$piece(line,"~",2)
 . do OK^ZEMOWHT("bad request "_$piece(line,"~")_": says "_want,e=""&($$ROW^ZEMOWHT(.r,"The report could not be made: ")[want))
 quit
 ;
 ; Criteria "key=value|..." (the entry is a patient report unless replaced)~the reason.
BADCASES ;
 ;;BWGRRPT=~no report definition was given.
 ;;BWGRRPT=abc~the report definition is not an entry number.
 ;;BWGRRPT=99999~there is no such report definition entry: 99999
 ;;BWGRRPT=OTHER~the report definition entry belongs to another user:
 ;;BWGRPTVS=R~the report type asked for is not the definition's, which lists patients
 ;;BWGRCTYP=X~the count type must be T, S or D
 ;;BWGRTITL=LONG~the custom title is longer than 200 characters.
 ;;BWGRSALL=0~no patient search template was given.
 ;;BWGRSALL=0|BWGRSEAT=NO SUCH TEMPLATE~there is no patient search template named NO SUCH TEMPLATE
 ;;BWGRSALL=0|BWGRSEAT=ZZ STAFF~this search template does not hold patients: ZZ STAFF
 ;;BWGRSALL=2~the choice of patients must be 1 (all) or 0 (a search template).
 ;;BWGRRPT=NOSORT~the definition has no sort item.
 ;;BWGRRPT=NOPRINT~the definition has no print items.
 ;;BWGRRPT=PROC~the visit date range is missing or not valid.
 ;;BWGRRPT=PROC|BWGRBD=3260230|BWGRED=3260301~the visit date range is missing or not valid.
 ;;
 ;
 ; A cancelled run ends with the cancel line and leaves no working data.
CANCEL ;
 new e,ien,p,r
 set ien=$$DEF("R~D~~~207~2:10~3220101^3261231",0) quit:'ien
 kill p do CRIT("R~D~~~207~2:10~3220101^3261231",ien,.p)
 set ^ZEMOWHJ($job,"cancel")=1
 kill r do GR^ZEMOWHGR(.r,.p,"1")
 kill ^ZEMOWHJ($job,"cancel")
 do OK^ZEMOWHT("cancelled: the cancel line, no working data",($get(r(1))="Report generation was cancelled.")&'$data(r(2))&'$data(^ZEMOWHX($job,"gr")))
 kill r do GR^ZEMOWHGR(.r,.p,"1")
 do OK^ZEMOWHT("finished: no working data left",($$ROW^ZEMOWHT(.r,"Total procedures: ")'="")&'$data(^ZEMOWHX($job,"gr")))
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
