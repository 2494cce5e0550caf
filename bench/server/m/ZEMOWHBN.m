ZEMOWHBN ;WHMR - benchmark of a report against a bare walk, and of long-list pages
 ;;1.0
 ; Run by bench/server/server_report.sh on a seeded database: mumps -run ZEMOWHBN.
 ; Prints the best of five runs of each measure and the ratios; a report and its walk take
 ; turns, so that both meet the same load on a shared machine.
 new base,big,i,r1,r5,r8,small,w1,w5,w8
 do PAIR("R1",.r1,"W1",.w1)
 write "report 1 (one year of procedures by age group): ",$$MS(r1)," ms; bare walk of the same nodes: ",$$MS(w1)," ms; ratio ",$$RATIO(r1,w1),!
 do PAIR("R5",.r5,"W5",.w5)
 write "report 5 (past due treatment needs, undetermined too, every community): ",$$MS(r5)," ms; bare walk of the same nodes: ",$$MS(w5)," ms; ratio ",$$RATIO(r5,w5),!
 do PAIR("R8",.r8,"W8",.w8)
 write "report 8 (every procedure by type and result): ",$$MS(r8)," ms; bare walk of the same nodes: ",$$MS(w8)," ms; ratio ",$$RATIO(r8,w8),!
 do FILES
 set small=$$PAGES(9002086.991,100),big=$$PAGES(9002086.992,100000)
 write "long-list page of 30 (forward and backward, mid-file): file of 100 entries ",$justify(small,0,1)," us; file of 100000 entries ",$justify(big,0,1)," us; ratio ",$$RATIO(big,small),!
 kill ^ZEMO(9002086.991),^ZEMO(9002086.992)
 quit
 ;
 ; Sets a and b to the best times in microseconds of five runs each of measures ma and mb,
 ; run by turns.
PAIR(ma,a,mb,b) ;
 new i,t
 set (a,b)=""
 for i=1:1:5 set t=$$TIME(ma) set:a=""!(t<a) a=t set t=$$TIME(mb) set:b=""!(t<b) b=t
 quit
 ;
 ; Returns the time in microseconds of one run of measure m.
TIME(m) ;
 new d,ien,n,p,r,t0,x,y
 set t0=$zhorolog
 if m="R1" do CRIT(.p) do GETRPT^ZEMOWHRP(.r,1,.p,"1")
 if m="R5" do CRIT5(.p) do GETRPT^ZEMOWHRP(.r,5,.p,"1")
 if m="R8" do GETRPT^ZEMOWHRP(.r,8,.p,"1")
 if m="W5" do CRIT5(.p) set d="",n=0 for  set d=$order(^ZEMO(9002086.1,"AN",d)) quit:d=""  quit:d'<p("BWDDATE")  set ien="" for  set ien=$order(^ZEMO(9002086.1,"AN",d,ien)) quit:ien=""  set x=^ZEMO(9002086.1,ien,0),y=^ZEMO(2,$piece(x,"^"),0),y=$get(^ZEMO(9002086.2,+$piece(x,"^",2),0)),n=n+1
 if m="W5" set ien="" for  set ien=$order(^ZEMO(9002086.1,"AU",ien)) quit:ien=""  set x=^ZEMO(9002086.1,ien,0),y=^ZEMO(2,$piece(x,"^"),0),y=$get(^ZEMO(9002086.2,+$piece(x,"^",2),0)),n=n+1
 if m="W1" do CRIT(.p) set d=p("BWBEGDT")-.0000001,n=0 for  set d=$order(^ZEMO(9002086.1,"D",d)) quit:d=""  quit:d\1>p("BWENDDT")  set ien="" for  set ien=$order(^ZEMO(9002086.1,"D",d,ien)) quit:ien=""  set x=^ZEMO(9002086.1,ien,0),y=^ZEMO(2,$piece(x,"^"),0),n=n+1
 if m="W8" set ien=0 for  set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0)
 if m="CPU" for n=1:1:15000000 set x=n#7
 quit $$SINCE(t0)
 ;
 ; Returns "wall ms/CPU ms" of one run of measure m (for concurrent runs: CPU time that grows
 ; with the number of processes is work slowed down, wall time beyond it waiting for a core).
 ; The measure CPU computes and touches no database: the control for the others.
CONC(m) ;
 new c,t
 set c=$zgetjpi(0,"CPUTIM"),t=$$TIME(m),c=$zgetjpi(0,"CPUTIM")-c
 quit $$MS(t)_"/"_(c*10)
 ;
 ; The criteria of report 1: the last 365 days, every procedure and community.
CRIT(p) ;
 new today
 set today=$$TODAY^ZEMOWHRU()
 set p("BWBEGDT")=$$FMADD^ZEMOWHRU(today,-365),p("BWENDDT")=today,p("BWAGRG")="1"
 set p("BWARR","ALL")="",p("BWCC","ALL")=""
 quit
 ;
 ; The criteria of report 5: needs due before a year from now, undetermined ones too, every
 ; community and case manager, by date.
CRIT5(p) ;
 set p("BWA")="1",p("BWDDATE")=$$FMADD^ZEMOWHRU($$TODAY^ZEMOWHRU(),365),p("BWB")="1"
 set p("BWCC","ALL")="",p("BWE","ALL")=""
 quit
 ;
 ; Returns the microseconds since $zhorolog value t0.
SINCE(t0) ;
 new t1
 set t1=$zhorolog
 quit ($piece(t1,",")-$piece(t0,","))*86400+$piece(t1,",",2)-$piece(t0,",",2)*1000000+$piece(t1,",",3)-$piece(t0,",",3)
 ;
 ; Files two scratch files of 100 and 100000 names with their "B" indexes.
FILES ;
 new f,i,n,name
 for f=9002086.991,9002086.992 set n=$select(f=9002086.991:100,1:100000) kill ^ZEMO(f) do
 . for i=1:1:n set name="ENTRY "_$translate($justify(i*7919#n,6)," ","0"),^ZEMO(f,i,0)=name,^ZEMO(f,"B",name,i)=""
 quit
 ;
 ; Returns the mean microseconds of a page of 30 in file f of n entries, forward and
 ; backward from the middle of the file (best of three runs).
PAGES(f,n) ;
 new best,i,k,mid,r,t,t0
 set best=""
 set mid="ENTRY "_$translate($justify(n\2,6)," ","0")
 for k=1:1:3 do
 . set t0=$zhorolog
 . for i=1:1:2000 kill r do PAGE^ZEMOWHRP(.r,f,mid,$select(i#2:1,1:-1),30,0)
 . set t=$$SINCE(t0)/2000 if best=""!(t<best) set best=t
 quit best
 ;
 ; Returns microseconds us as milliseconds.
MS(us) ;
 quit $justify(us/1000,0,1)
 ;
 ; Returns a/b with two decimals.
RATIO(a,b) ;
 if 'b quit "n/a"
 quit $justify(a/b,0,2)
