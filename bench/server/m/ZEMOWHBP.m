ZEMOWHBP ;WHMR - benchmark of the reports with their progress against without it
 ;;1.0
 ; Run by bench/server/progress.sh on a seeded database, with WHMR_PROGRESS naming a pipe
 ; that a reader drains (as a job's connection does). Each report runs nine times with its
 ; progress written and nine times without, by turns; prints the medians and their ratio.
 ; Without: the progress helper's rate limit is closed, so it returns at its first test and
 ; writes nothing (the reading of the clock, once every few hundred units, is in both).
 ; WHMR_BENCH_REPORTS may name the report types to run ("1,2,5,7"; default every one), and
 ; WHMR_BENCH_RUNS the runs of each (odd; default 9).
 new def,i,list,n,r,ratio,runs,t,w,wo
 set DUZ=1,def=$$DEF^ZEMOWHBG(),list=$ztrnlnm("WHMR_BENCH_REPORTS") set:list="" list="1,2,3,4,5,6,7,8"
 set runs=+$ztrnlnm("WHMR_BENCH_RUNS") set:runs<1!(runs#2=0) runs=9
 for n=1:1:$length(list,",") set r=$piece(list,",",n) do
 . kill w,wo
 . ; Which goes first changes at each turn: a run after another meets a warmer cache.
 . for i=1:1:runs set:i#2 w(i)=$$TIME(r,1,def) set wo(i)=$$TIME(r,0,def) set:'(i#2) w(i)=$$TIME(r,1,def)
 . set w=$$MEDIAN(.w,runs),wo=$$MEDIAN(.wo,runs),ratio=$select(wo>0:w/wo,1:1)
 . write "report ",r,": with progress ",$$MS(w)," ms, without ",$$MS(wo)," ms, ratio ",$justify(ratio,0,3),!
 new rr do DELTMP^ZEMOWHR3(.rr,def)
 quit
 ;
 ; Returns the microseconds of one run of report r, with its progress or not.
TIME(r,with,def) ;
 new p,res,t0
 do CRIT(r,.p,def)
 kill ZEMOWHPG("at"),ZEMOWHPG("done")
 if 'with set ZEMOWHPG("at")=1E12
 set t0=$zhorolog
 do GETRPT^ZEMOWHRP(.res,r,.p,"1")
 quit $$SINCE^ZEMOWHBN(t0)
 ;
 ; The criteria of report r: those of the other benchmarks where they have some.
CRIT(r,p,def) ;
 if r=1!(r=2) do CRIT^ZEMOWHBN(.p)
 if r=3 set p("BWA")="0"
 if r=5 do CRIT5^ZEMOWHBN(.p)
 if r=6 set p("BWGRRPT")=def,p("BWGRPTVS")="R",p("BWGRSALL")=1,p("BWGRBD")=2000101,p("BWGRED")=$$TODAY^ZEMOWHRU()
 quit
 ;
 ; Returns the median of a(1..runs), runs odd.
MEDIAN(a,runs) ;
 new i,j,m,n,s,v
 for i=1:1:runs set s(a(i),i)=""
 set n=0,m="",v=""
 for  set v=$order(s(v)) quit:v=""  set j="" for  set j=$order(s(v,j)) quit:j=""  set n=n+1 if n=(runs+1\2) set m=v
 quit m
 ;
MS(us) ;
 quit $justify(us/1000,0,1)
