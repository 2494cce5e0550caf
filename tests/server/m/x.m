x ;WHMR tests - a routine that client text must never reach
 quit
 ;
 ; Marks the database when it runs, so a test can prove that it did not.
evil() ;
 set ^ZEMOWHEVIL=1
 quit 1
