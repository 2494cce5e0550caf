ZEMOWHBG ;WHMR - benchmark of the general retrieval report against a bare walk
 ;;1.0
 ; Run by bench/server/gr_report.sh on a seeded database: mumps -run ZEMOWHBG. A detailed
 ; procedure report over every visit date, screened by result (abnormal) and age (40-60),
 ; sorted by procedure, beside a walk that visits the same nodes, applies the same screens
 ; written out by hand and sorts the same keys, and beside report 8's bare walk of every
 ; procedure in entry order (ZEMOWHBN's W8). The report and report 8's walk run alternately,
 ; seven times each: the median and the worst of each and the ratio of the medians (and of
 ; the worst); the walk by the date index, slow, the best of three.
 new DUZ,gr,grm,grw,i,ien,n,rows,t,walk,w8,w8m,w8w
 set DUZ=1
 set ien=$$DEF()
 for i=1:1:7 set t=$$TIME("GR",ien,.rows),gr(t,i)="",t=$$TIME("W8",ien),w8(t,i)=""
 set grm=$$MEDIAN(.gr),w8m=$$MEDIAN(.w8),grw=$order(gr(""),-1),w8w=$order(w8(""),-1)
 set walk=$$BEST("WALK",ien,.n)
 write "general retrieval report (every procedure of ",$piece(^ZEMO(9002086.1,0),"^",4),", two screens, sorted, ",n," rows): ",$$MS^ZEMOWHBN(grm)," ms; bare walk of the same nodes and keys by the visit date index: ",$$MS^ZEMOWHBN(walk)," ms; ratio ",$$RATIO^ZEMOWHBN(grm,walk),!
 write "general retrieval report against report 8's bare walk of every procedure, medians of 7 alternating runs: ",$$MS^ZEMOWHBN(grm)," ms against ",$$MS^ZEMOWHBN(w8m)," ms, ratio ",$$RATIO^ZEMOWHBN(grm,w8m),"; worst ",$$MS^ZEMOWHBN(grw)," ms against ",$$MS^ZEMOWHBN(w8w)," ms, ratio ",$$RATIO^ZEMOWHBN(grw,w8w),!
 if rows'=n write "MISMATCH: the report has ",rows," rows, the walk ",n,!
 do DELTMP^ZEMOWHR3(.n,ien)
 quit
 ;
 ; Files the benchmark's definition entry (user 1); returns its number.
DEF() ;
 new ien,p,r
 do CREATMP^ZEMOWHR3(.r,1,"R") set ien=$piece(r,"^",2)
 set p(.05)="D",p(.07)=206,p(.08)="Procedure" do FILETMP^ZEMOWHR3(.r,ien,.p)
 for r="1:30","2:10","9:13","8:25","10:15" kill p set p(1)=$piece(r,":",2) do UPDTTMP^ZEMOWHR3(.p,1,ien,$piece(r,":"),"P",.p)
 kill p set p(2)="A" do UPDTTMP^ZEMOWHR3(.r,1,ien,109,"S",.p)
 kill p set p(1)="40-60" do UPDTTMP^ZEMOWHR3(.r,1,ien,104,"S",.p)
 quit ien
 ;
 ; Returns the median of the times t of a(t,run) (an odd number of runs).
MEDIAN(a) ;
 new i,j,l,t
 set j=0,t="" for  set t=$order(a(t)) quit:t=""  set i="" for  set i=$order(a(t,i)) quit:i=""  set j=j+1,l(j)=t
 quit l(j+1\2)
 ;
 ; Returns the best time in microseconds of three runs of measure m; n the rows it found.
BEST(m,ien,n) ;
 new best,i,t
 set best=""
 for i=1:1:3 set t=$$TIME(m,ien,.n) if best=""!(t<best) set best=t
 quit best
 ;
 ; Returns the time in microseconds of one run of measure m; n the rows it found.
TIME(m,ien,n) ;
 new age,d,i,k,p,q,r,t0,today,x,y
 set t0=$zhorolog,n=0
 if m="W8" quit $$TIME^ZEMOWHBN("W8")
 if m="GR" do
 . set p("BWGRRPT")=ien,p("BWGRPTVS")="R",p("BWGRSALL")=1,p("BWGRBD")=2000101,p("BWGRED")=$$TODAY^ZEMOWHRU()
 . do GETRPT^ZEMOWHRP(.r,6,.p,"1")
 . set i="" for  set i=$order(r(i)) quit:i=""  if r(i)?1"  Count: "1.N set n=n+$piece(r(i),": ",2)
 if m="WALK" do
 . set today=$$TODAY^ZEMOWHRU(),d=2000101-.0000001
 . kill ^ZEMOWHX($job)
 . for  set d=$order(^ZEMO(9002086.1,"D",d)) quit:d=""  quit:d\1>today  set i="" for  set i=$order(^ZEMO(9002086.1,"D",d,i)) quit:i=""  set y=^ZEMO(9002086.1,i,0),x=^ZEMO(2,+y,0),age=today-$piece(x,"^",3)\10000 if age'<40,age'>60,$piece(y,"^",4)="A" set ^ZEMOWHX($job,"gr",1,$piece(^ZEMO(9002086.2,$piece(y,"^",2),0),"^"),i)=""
 . set q=$name(^ZEMOWHX($job,"gr")) for  set q=$query(@q) quit:q=""  quit:$qsubscript(q,2)'="gr"  set n=n+1
 . kill ^ZEMOWHX($job)
 quit $$SINCE^ZEMOWHBN(t0)
