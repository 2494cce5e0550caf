ZEMOWHBR ;WHMR - benchmark: the latency of one-node filings on a busy primary
 ;;1.0
 quit
 ;
 ; Files n procedures one after another through the filer (each one transaction with its
 ; indexes and kept counts), 10 ms apart; writes "median M p95 P" in milliseconds, then
 ; removes them.
FILINGS(n) ;
 new i,l,s,t
 for i=1:1:n set t=$zut do PROC^ZEMOWHKC(9000000000+i,"1^1^3240101^A^^^C") set l($zut-t,i)="" hang 0.01
 set s=0,t=""
 for  set t=$order(l(t)) quit:t=""  set i="" for  set i=$order(l(t,i)) quit:i=""  set s=s+1 write:s=(n\2) "median ",$fnumber(t/1000,"",3) write:s=(n*95\100) " p95 ",$fnumber(t/1000,"",3),!
 for i=1:1:n do PROC^ZEMOWHKC(9000000000+i,"")
 quit
