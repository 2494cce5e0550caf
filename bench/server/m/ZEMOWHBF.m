ZEMOWHBF ;WHMR - benchmark: filing throughput of concurrent filers
 ;;1.0
 ; Run by bench/server/filings.sh: mumps -run %XCMD 'do FILE^ZEMOWHBF(n,mode)' in each of
 ; several processes at once.
 quit
 ;
 ; Files n new procedures, each one transaction: mode "kept" through the filer of ZEMOWHKC
 ; (zero node, indexes, header and kept counts), mode "plain" the zero node, indexes and
 ; header alone, as filings were made before the counts were kept. Writes the entries filed
 ; to ^ZEMOWHX($job) for UNDO; writes the milliseconds taken.
FILE(n,mode) ;
 new i,ien,t0,x
 set t0=$zut
 for i=1:1:n do
 . set x=(i#50+1)_"^"_(i#21+1)_"^"_(3240101+(i#300))_"^A^C^"_(3240201+(i#300))_"^O"
 . if mode="kept" set ien=$$NEWPROC^ZEMOWHKC(x)
 . if mode="plain" do
 . . tstart ():serial
 . . set ien=$$NEXTIEN^ZEMOWHRU(9002086.1)
 . . set ^ZEMO(9002086.1,ien,0)=x
 . . set ^ZEMO(9002086.1,"B",+x,ien)="",^ZEMO(9002086.1,"D",$piece(x,"^",3),ien)=""
 . . set ^ZEMO(9002086.1,"AN",$piece(x,"^",6),ien)=""
 . . tcommit
 . set ^ZEMOWHX("bf",ien)=mode
 write $justify($zut-t0/1000,0,1),!
 quit
 ;
 ; Removes the procedures the benchmark filed, each the way it was filed.
UNDO ;
 new ien,x
 set ien=""
 for  set ien=$order(^ZEMOWHX("bf",ien)) quit:ien=""  do
 . if ^ZEMOWHX("bf",ien)="kept" do PROC^ZEMOWHKC(ien,"") quit
 . set x=^ZEMO(9002086.1,ien,0)
 . tstart ():serial
 . kill ^ZEMO(9002086.1,ien),^ZEMO(9002086.1,"B",+x,ien),^ZEMO(9002086.1,"D",$piece(x,"^",3),ien),^ZEMO(9002086.1,"AN",$piece(x,"^",6),ien)
 . do DOWNCNT^ZEMOWHRU(9002086.1)
 . tcommit
 kill ^ZEMOWHX("bf")
 quit
