ZEMOWHT4 ;WHMR - tests: reports against counts made independently from the data
 ;;1.0
 ; Run: mumps -run ZEMOWHT4 (see ZEMOWHT for the database it needs). The independent counts
 ; walk every procedure by entry number instead of the indexes the reports use.
 do GROUP^ZEMOWHT(4)
 quit
 ;
 ; The group's tests.
RUN4 ;
 new DUZ
 set DUZ=7
 do AGES,COMMS,PASTDUE,REGISTER,OTHERS,PAGES,BADCRIT,CANCEL
 quit
 ;
 ; Report 1 for a table of criteria: every procedure row and the totals.
AGES ;
 new c,e,g,i,line,ok,p,r,row,t,type,want
 for i=1:1 set line=$piece($text(AGECASES+i),";;",2) quit:line=""  do
 . kill p,t
 . do CRIT(line,.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,1,.p,"1")
 . do COUNTAGE(.p,.t)
 . set ok=1
 . set type=0 for  set type=$order(^ZEMO(9002086.2,type)) quit:'type  do
 . . set row=$$ROW^ZEMOWHT(.r,$piece(^ZEMO(9002086.2,type,0),"^"))
 . . if '$$INLIST(.p,"BWARR",type) set:row'="" ok=0 quit
 . . set want="" for g=1:1:t("ng") set want=want_$get(t(type,g),0)_"^"
 . . if $$NUMS^ZEMOWHT(row,25)'=(want_+$get(t(type))) set ok=0
 . do OK^ZEMOWHT("age report rows match the data: "_line,ok&(e=""))
 . set want="" for g=1:1:t("ng") set want=want_$get(t("tot",g),0)_"^"
 . do EQ^ZEMOWHT("age report totals: "_line,$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),25),want_+$get(t("tot")))
 quit
 ;
 ; begin~end~age groups~procedures~communities (lists "," separated, ALL for every entry)
AGECASES ;
 ;;3251201~3261201~15-29,30-39,40-105~ALL~ALL
 ;;3251201~3261201~1~ALL~1,3
 ;;3260601~3260630~1~1,2~ALL
 ;;3220101~3261231~40-49~7~ALL
 ;;3261202~3261231~1~ALL~ALL
 ;;3261201~3261201~1~ALL~ALL
 ;;
 ;
 ; Fills the criteria list p from a case line.
CRIT(line,p) ;
 new i,x
 kill p
 set p("BWBEGDT")=$piece(line,"~"),p("BWENDDT")=$piece(line,"~",2),p("BWAGRG")=$piece(line,"~",3)
 set x=$piece(line,"~",4) for i=1:1:$length(x,",") set p("BWARR",$piece(x,",",i))=""
 set x=$piece(line,"~",5) for i=1:1:$length(x,",") set p("BWCC",$piece(x,",",i))=""
 quit
 ;
 ; Returns 1 when list var of p chooses id.
INLIST(p,var,id) ;
 quit $data(p(var,"ALL"))!$data(p(var,id))
 ;
 ; Counts procedures of the criteria p by type and age group into t, walking every entry.
COUNTAGE(p,t) ;
 new age,d,g,gs,i,ien,x,y
 set gs=$select(p("BWAGRG")="1":"0-14,15-24,25-34,35-44,45-54,55-64,65-150",1:p("BWAGRG"))
 set t("ng")=$length(gs,",")
 set ien=0
 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0) do
 . set d=$piece(x,"^",3)
 . if d<p("BWBEGDT")!(d>p("BWENDDT")) quit
 . if '$$INLIST(.p,"BWARR",$piece(x,"^",2)) quit
 . set y=^ZEMO(2,$piece(x,"^"),0)
 . if '$$INLIST(.p,"BWCC",$piece(y,"^",5)) quit
 . set age=$extract(d,1,3)-$extract($piece(y,"^",3),1,3)-($extract(d,4,7)<$extract($piece(y,"^",3),4,7))
 . for i=1:1:t("ng") set g=$piece(gs,",",i) if age'<$piece(g,"-"),age'>$piece(g,"-",2) do  quit
 . . set t($piece(x,"^",2),i)=$get(t($piece(x,"^",2),i))+1,t($piece(x,"^",2))=$get(t($piece(x,"^",2)))+1
 . . set t("tot",i)=$get(t("tot",i))+1,t("tot")=$get(t("tot"))+1
 quit
 ;
 ; Report 2: each chosen community's total row, and the grand total.
COMMS ;
 new c,cnt,e,i,ien,name,p,r,row,tot,want,x,y
 do CRIT("3250101~3261201~20-44~ALL~2,5,9",.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,2,.p,"1")
 set ien=0
 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0) do
 . if $piece(x,"^",3)<3250101!($piece(x,"^",3)>3261201) quit
 . set y=^ZEMO(2,$piece(x,"^"),0),c=$piece(y,"^",5)
 . if c'=2,c'=5,c'=9 quit
 . if $$AGE^ZEMOWHRU($piece(y,"^",3),$piece(x,"^",3))<20!($$AGE^ZEMOWHRU($piece(y,"^",3),$piece(x,"^",3))>44) quit
 . set cnt(c)=$get(cnt(c))+1,cnt(c,$piece(x,"^",4))=$get(cnt(c,$piece(x,"^",4)))+1
 set tot=0
 for i=1:1:$$COUNT^ZEMOWHT(.r) if r(i)'="",$data(^ZEMO(9999999.05,"B",r(i))) set tot=tot+1
 do EQ^ZEMOWHT("community report: one section per chosen community",tot,3)
 for c=2,5,9 do
 . set name=$piece(^ZEMO(9999999.05,c,0),"^")
 . set row=$$SECTION(.r,name)
 . set want=+$get(cnt(c))_"^"_+$get(cnt(c,"N"))_"^"_+$get(cnt(c,"A"))_"^"_+$get(cnt(c,"U"))_"^"_+$get(cnt(c,"P"))
 . do EQ^ZEMOWHT("community report: total of "_name,$$NUMS^ZEMOWHT(row,33),want)
 set want=0 for c=2,5,9 set want=want+$get(cnt(c))
 do EQ^ZEMOWHT("community report: grand total",$piece($$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),33),"^"),want)
 quit
 ;
 ; Returns the "Community total" row of community name's section of report r; a section
 ; saying "(no procedures)" gives a row of zeros.
SECTION(r,name) ;
 new i,in,x
 set x="",in=0
 for i=1:1:$$COUNT^ZEMOWHT(.r) do  quit:x'=""
 . if r(i)=name set in=1 quit
 . if in,$$TRIM^ZEMOWHT(r(i))?1"Community total".E set x=r(i)
 . if in,$$TRIM^ZEMOWHT(r(i))="(no procedures)" set x=$$LJ^ZEMOWHRU(r(i),32)_" 0 0 0 0 0"
 quit x
 ;
 ; Report 5 for a table of criteria: counts, undetermined needs, order of the rows.
PASTDUE ;
 new e,i,line,n,p,r,u,x
 for i=1:1 set line=$piece($text(PDCASES+i),";;",2) quit:line=""  do
 . kill p set p("BWA")=$piece(line,"~"),p("BWDDATE")=$piece(line,"~",2),p("BWB")=$piece(line,"~",3)
 . set x=$piece(line,"~",4) for n=1:1:$length(x,",") set p("BWCC",$piece(x,",",n))=""
 . set x=$piece(line,"~",5) for n=1:1:$length(x,",") set p("BWE",$piece(x,",",n))=""
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,5,.p,"1")
 . do COUNTPD(.p,.n,.u)
 . do EQ^ZEMOWHT("past due count: "_line,$piece($$ROW^ZEMOWHT(.r,"Past due needs:"),": ",2),n)
 . do EQ^ZEMOWHT("past due undetermined: "_line,$piece($$ROW^ZEMOWHT(.r,"Undetermined needs: "),": ",2),$select(p("BWA"):u,1:""))
 . do OK^ZEMOWHT("past due rows in order: "_line,$$ORDERED(.r,p("BWB")))
 quit
 ;
 ; undetermined~past due date~order~communities~case managers
PDCASES ;
 ;;~3261201~1~ALL~ALL
 ;;1~3261201~2~ALL~ALL
 ;;1~3260101~1~1,2,3~ALL
 ;;~3261201~2~ALL~1,4
 ;;1~3200101~1~ALL~ALL
 ;;
 ;
 ; Counts past due needs n and undetermined needs u of the criteria p, walking every entry.
COUNTPD(p,n,u) ;
 new cm,ien,x,y
 set n=0,u=0,ien=0
 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0) do
 . if $piece(x,"^",7)'="O" quit
 . set y=^ZEMO(2,$piece(x,"^"),0)
 . if '$$INLIST(.p,"BWCC",$piece(y,"^",5)) quit
 . set cm=$piece(y,"^",6)
 . if '$data(p("BWE","ALL")),cm=""!'$data(p("BWE",+cm)) quit
 . if $piece(x,"^",5)="U" set u=u+1 quit
 . if $piece(x,"^",6)<p("BWDDATE") set n=n+1
 quit
 ;
 ; Returns 1 when the rows of the past due section are sorted by due date (order 1) or by
 ; patient name (order 2).
ORDERED(r,order) ;
 new a,b,i,in,ok,prev,x
 set ok=1,in=0,prev=""
 for i=1:1:$$COUNT^ZEMOWHT(.r) set x=r(i) do  quit:'ok
 . if x?1"Patient ".E set in=1 quit
 . if 'in quit
 . if x?1"-".E!(x="") set in=0 quit
 . set a=$select(order=1:$extract(x,69,72)_$extract(x,63,64)_$extract(x,66,67),1:$$TRIM^ZEMOWHT($extract(x,1,24)))
 . if prev'="",$select(order=1:a<prev,1:prev]a) set ok=0
 . set prev=a
 quit ok
 ;
 ; Report 3 totals, the saved snapshot and report 4 on it; report 7 and 8 totals.
REGISTER ;
 new c,e,i,ien,last,p,r,t,x,y
 do REGCOUNT(.t)
 set p("BWA")="" set e=$$CALL^ZEMOWHT("GETRPT",.r,3,.p,"1")
 do EQ^ZEMOWHT("register totals match the data",$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),21),t("tot"))
 set last=$order(^ZEMO(9002086.71," "),-1)
 do EQ^ZEMOWHT("register without saving saves nothing",$order(^ZEMO(9002086.71,last)),"B")
 set p("BWA")="1" set e=$$CALL^ZEMOWHT("GETRPT",.r,3,.p,"1")
 set ien=$order(^ZEMO(9002086.71,last))
 do OK^ZEMOWHT("register with saving saves a snapshot",ien=(last+1)&($$ROW^ZEMOWHT(.r,"Snapshot saved as entry "_ien)'=""))
 set x="",c="" for  set c=$order(^ZEMO(9002086.71,ien,1,c)) quit:c=""  set y=^(c) for i=1:1:5 set $piece(x,"^",i)=$piece(x,"^",i)+$piece(y,"^",i)
 do EQ^ZEMOWHT("saved snapshot holds the counts",x,t("tot"))
 kill p set p("BWDT")=ien,p("PFLAG")="1" set e=$$CALL^ZEMOWHT("GETRPT",.r,4,.p,"1")
 set y=t("tot")
 do EQ^ZEMOWHT("comparison of the new snapshot with today",$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),21),$piece(y,"^")_"^"_$piece(y,"^")_"^"_$piece(y,"^",2)_"^"_$piece(y,"^",2)_"^"_$piece(y,"^",4)_"^"_$piece(y,"^",4)_"^"_$piece(y,"^",5)_"^"_$piece(y,"^",5))
 kill p set p("BWDT")=1,p("PFLAG")="1" set e=$$CALL^ZEMOWHT("GETRPT",.r,4,.p,"1")
 set x=$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),21)
 do EQ^ZEMOWHT("comparison of an older snapshot: now column",$piece(x,"^",2),$piece(t("tot"),"^"))
 do OK^ZEMOWHT("comparison of an older snapshot: then column smaller",$piece(x,"^")<$piece(x,"^",2))
 for x=99999,"1"_$translate($justify("",60)," ","0") do
 . kill p set p("BWDT")=x,p("PFLAG")="1" set e=$$CALL^ZEMOWHT("GETRPT",.r,4,.p,"1")
 . do OK^ZEMOWHT("comparison of missing snapshot "_$extract(x,1,12)_" says so",e=""&($$ROW^ZEMOWHT(.r,"The report could not be made")["does not exist"))
 quit
 ;
 ; Counts the register as of today into t(community) and t("tot"), walking every entry.
REGCOUNT(t) ;
 new c,i,ien,today,x,y
 set today=$$TODAY^ZEMOWHRU(),ien=0,t("tot")="0^0^0^0^0"
 for  set ien=$order(^ZEMO(2,ien)) quit:'ien  set x=^(ien,0) do
 . set $piece(t("tot"),"^")=$piece(t("tot"),"^")+1
 . set $piece(t("tot"),"^",2)=$piece(t("tot"),"^",2)+$piece(x,"^",7)
 . set $piece(t("tot"),"^",3)=$piece(t("tot"),"^",3)+$piece(x,"^",8)
 set ien=0
 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0) do
 . if $piece(x,"^",7)'="O" quit
 . set $piece(t("tot"),"^",4)=$piece(t("tot"),"^",4)+1
 . if $piece(x,"^",6)'="",$piece(x,"^",6)<today set $piece(t("tot"),"^",5)=$piece(t("tot"),"^",5)+1
 quit
 ;
 ; Reports 7 and 8 totals; report 6 says generation is not available.
OTHERS ;
 new e,ien,n,p,r,t,x
 do REGCOUNT(.t)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,7,.p,"1")
 do EQ^ZEMOWHT("case manager totals match the data",$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),29),$piece(t("tot"),"^",1,2)_"^"_$piece(t("tot"),"^",4,5))
 set ien=0 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0),n=$get(n)+1,n($piece(x,"^",4))=$get(n($piece(x,"^",4)))+1,n("O")=$get(n("O"))+($piece(x,"^",7)="O")
 set e=$$CALL^ZEMOWHT("GETRPT",.r,8,.p,"1")
 do EQ^ZEMOWHT("procedure type totals match the data",$$NUMS^ZEMOWHT($$ROW^ZEMOWHT(.r,"TOTAL"),25),n_"^"_+$get(n("N"))_"^"_+$get(n("A"))_"^"_+$get(n("U"))_"^"_+$get(n("P"))_"^"_n("O"))
 set e=$$CALL^ZEMOWHT("GETRPT",.r,42,.p,"0")
 do OK^ZEMOWHT("unknown report type is an error",e["no such report type")
 quit
 ;
 ; Page breaks: fixed pages with the headings repeated, or none with the flag "1".
PAGES ;
 new b,cur,e,i,n,ok,p,r,head,x
 set p("BWA")="1",p("BWDDATE")=3261201,p("BWB")="2",p("BWCC","ALL")="",p("BWE","ALL")=""
 set e=$$CALL^ZEMOWHT("GETRPT",.r,5,.p,"0")
 set b=0,n=0,ok=1,head=""
 for i=1:1:$$COUNT^ZEMOWHT(.r) do
 . if r(i)?1"Patient ".E,head="" set head=r(i)
 . if r(i)'="**PAGE BREAK**" set n=n+1 quit
 . set b=b+1
 . if n>$$PAGELEN^ZEMOWHRU()!($get(r(i+2))'=head) set ok=0
 . set n=0
 do OK^ZEMOWHT("limited pages: page breaks present",b>1)
 do OK^ZEMOWHT("limited pages: at most a page of lines, headings repeated",ok&(n'>$$PAGELEN^ZEMOWHRU()))
 set e=$$CALL^ZEMOWHT("GETRPT",.r,5,.p,"1")
 do OK^ZEMOWHT("unlimited page length: no page breaks",$$JOIN^ZEMOWHT(.r)'["**PAGE BREAK**")
 ; A community's section that a page break cuts goes on under its name, after the headings.
 do CRIT("3220101~3261231~1~ALL~ALL",.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,2,.p,"0")
 set b=0,ok=1,cur=""
 for i=1:1:$$COUNT^ZEMOWHT(.r) set x=r(i) do
 . if x="**PAGE BREAK**" set b=b+1 set:$get(r(i+4))'=$select(cur="":$get(r(i+4)),1:cur_" (continued)") ok=0 set:cur=""&($get(r(i+4))["(continued)") ok=0 quit
 . if x'="",$data(^ZEMO(9999999.05,"B",x)) set cur=x quit
 . if $$TRIM^ZEMOWHT(x)?1"Community total".E!($$TRIM^ZEMOWHT(x)="(no procedures)") set cur=""
 do OK^ZEMOWHT("limited pages: a cut community section goes on under its name",ok&(b>1))
 quit
 ;
 ; Bad criteria give a report that says why; nothing fails.
BADCRIT ;
 new e,i,line,p,r
 for i=1:1 set line=$piece($text(BADCASES+i),";;",2) quit:line=""  do
 . do CRIT($piece(line,"#",2),.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,$piece(line,"#"),.p,"1")
 . do OK^ZEMOWHT("bad criteria explained: "_line,e=""&($$ROW^ZEMOWHT(.r,"The report could not be made")'=""))
 quit
 ;
 ; report type#criteria as in AGECASES
BADCASES ;
 ;;1#3261301~3261201~1~ALL~ALL
 ;;1#3261201~3251201~1~ALL~ALL
 ;;2#~3261201~1~ALL~ALL
 ;;1#3251201~3261201~30-20~ALL~ALL
 ;;1#3251201~3261201~1~999~ALL
 ;;2#3251201~3261201~1~ALL~9999
 ;;2#3251201~3261201~1~ALL~1000000000000000000000000000000000000000000000000000000000000
 ;;1#3251201~3261201~1~1E99~ALL
 ;;
 ;
 ; A cancelled run stops with a short result; the output phase of past due needs checks the
 ; flag as often as the walks do (every 500 rows).
CANCEL ;
 new R,X,e,i,k,n,p,r
 set ^ZEMOWHJ($job,"cancel")=1
 set e=$$CALL^ZEMOWHT("GETRPT",.r,8,.p,"0")
 do EQ^ZEMOWHT("cancelled report: short result",$$JOIN^ZEMOWHT(.r),"Report generation was cancelled.")
 kill r
 for i=1:1:1200 set X("S",i,"NAME",i)="row "_i
 do RSTART^ZEMOWHRU(.r,.R,"T","1")
 set k=0,n=$$EMIT^ZEMOWHRPC(.r,.R,.X,"S",.k)
 kill ^ZEMOWHJ($job)
 do EQ^ZEMOWHT("cancelled past due output: stops at its first check",n_" "_$$COUNT^ZEMOWHT(.r),"-1 "_(3+499))
 quit
