ZEMOWHBZ ;WHMR - a diagnostic procedure that keeps a CPU busy (tests of the request budget)
 ;;1.0
 quit
 ;
 ; ZEMOWH SPIN: spins for secs seconds of this process's CPU time. RESULT "spun".
SPIN(RESULT,secs) ;
 new i,t,x
 set t=$zgetjpi($job,"CPUTIM")+(secs*100),x=0
 for  do  quit:$zgetjpi($job,"CPUTIM")'<t
 . for i=1:1:10000 set x=x+i
 set RESULT="spun"
 quit
