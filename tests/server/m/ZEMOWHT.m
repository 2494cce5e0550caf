ZEMOWHT ;WHMR - test runner of the M procedures
 ;;1.0
 ; How to run: mumps -run ZEMOWHT (every group), or mumps -run ZEMOWHT1 (one group; also
 ; ZEMOWHT2, ZEMOWHT3, ZEMOWHT4, ZEMOWHT5, ZEMOWHT6, ZEMOWHT7, ZEMOWHT8, ZEMOWHT9, ZEMOWHTA, ZEMOWHTO, ZEMOWHTK). Each prints PASS/FAIL lines and closes with exactly
 ; "N passed, N failed"; the process exits with status 1 when a test failed.
 ; Database state: a fresh database (whmr-server init, no seed). The tests kill ^ZEMO and
 ; seed a small deterministic fixture (300 patients around the fixed date 3261201); they
 ; refuse to touch a database holding ^ZEMO data they did not make themselves (marked in
 ; ^ZEMOWHT("fixture")). They run as user 7 (DUZ), who holds every key, and use ^ZEMOWHJ($job) for the cancel flag.
 do ALL
 quit
 ;
 ; Runs every group and prints one closing line.
ALL ;
 new zpass,zfail
 set zpass=0,zfail=0
 if $$FIXTURE() do RUN1^ZEMOWHT1,RUN2^ZEMOWHT2,RUN3^ZEMOWHT3,RUN4^ZEMOWHT4,RUN5^ZEMOWHT5,RUN6^ZEMOWHT6,RUN7^ZEMOWHT7,RUN8^ZEMOWHT8,RUN9^ZEMOWHT9,RUNA^ZEMOWHTA,RUNO^ZEMOWHTO,RUNK^ZEMOWHTK
 do DONE
 quit
 ;
 ; Runs one group given by its tests routine's RUN label, with its own closing line.
GROUP(n) ;
 new zpass,zfail
 set zpass=0,zfail=0
 if $$FIXTURE() do
 . if n=1 do RUN1^ZEMOWHT1
 . if n=2 do RUN2^ZEMOWHT2
 . if n=3 do RUN3^ZEMOWHT3
 . if n=4 do RUN4^ZEMOWHT4
 . if n=5 do RUN5^ZEMOWHT5
 . if n=6 do RUN6^ZEMOWHT6
 . if n=7 do RUN7^ZEMOWHT7
 . if n=8 do RUN8^ZEMOWHT8
 . if n=9 do RUN9^ZEMOWHT9
 . if n="A" do RUNA^ZEMOWHTA
 . if n="O" do RUNO^ZEMOWHTO
 . if n="K" do RUNK^ZEMOWHTK
 do DONE
 quit
 ;
 ; Prints the closing line and sets the exit status.
DONE ;
 write zpass," passed, ",zfail," failed",!
 if zfail zhalt 1
 quit
 ;
 ; The fixed anchor date of the fixture.
ANCHOR() quit 3261201
 ;
 ; Number of fixture patients.
NPAT() quit 300
 ;
 ; Makes the fixture; returns 0 (after a FAIL line) when the database holds other data.
FIXTURE() ;
 if $data(^ZEMO),'$data(^ZEMOWHT("fixture")) do OK("fixture: the database holds data not made by the tests; use a fresh database",0) quit 0
 kill ^ZEMO,^ZEMOWHK,^ZEMOWHT,^ZEMOWHJ($job)
 set ^ZEMOWHT("fixture")=1
 do SEED^ZEMOWHSD($$NPAT(),$$ANCHOR())
 ; The tests' user holds every key (ZEMOWHT9 tests the keys with users of its own).
 new k for k="WH REPORTS","WH MANAGER","WH ADMIN" set ^ZEMOWHU(7,"key",k)=""
 quit 1
 ;
 ; Records test name as passed when cond is true.
OK(name,cond) ;
 if cond set zpass=zpass+1 write "PASS ",name,! quit
 set zfail=zfail+1 write "FAIL ",name,!
 quit
 ;
 ; Records test name as passed when got equals want.
EQ(name,got,want) ;
 if got=want set zpass=zpass+1 write "PASS ",name,! quit
 set zfail=zfail+1 write "FAIL ",name," got: ",got," want: ",want,!
 quit
 ;
 ; Calls procedure proc with arguments a to e, lines or text in r; returns "" or the error
 ; text of a "U" error (or the M error) it raised.
CALL(proc,r,a,b,c,d,e) ;
 new $etrap,zterr
 set zterr=""
 set $etrap="set zterr=$ecode,$ecode="""" zgoto "_$zlevel_":CAUGHT^ZEMOWHT"
 kill r
 if proc="LISTER" do LISTER^ZEMOWHFM(.r,a,b,c,d,e)
 if proc="LIST" do LIST^ZEMOWHFM(.r,a,b,c,d,e)
 if proc="SRCLIST" do SRCLIST^ZEMOWHRP(.r,a,b,c,d)
 if proc="SNAPLIST" do SNAPLIST^ZEMOWHRP(.r,a,b,c)
 if proc="GETRPT" do GETRPT^ZEMOWHRP(.r,a,.b,c)
 if proc="GRITEMS" do GRITEMS^ZEMOWHR3(.r,a,b)
 if proc="SEED" do SEED^ZEMOWHSD(a,b)
 quit ""
 ;
 ; Reached by the error trap of CALL at CALL's level; a refusal reads as its text.
CAUGHT ;
 if zterr[",UZEMOWHREFUSE," quit ",U"_$get(zwhd("refusal"))_","
 quit zterr
 ;
 ; Returns the lines of r joined by "|".
JOIN(r) ;
 new i,x
 set x="",i=""
 for  set i=$order(r(i)) quit:i=""  set x=x_$select(x="":"",1:"|")_r(i)
 quit x
 ;
 ; Returns the count of lines of r.
COUNT(r) ;
 new i,n
 set n=0,i=""
 for  set i=$order(r(i)) quit:i=""  set n=n+1
 quit n
 ;
 ; Returns the report line of r that begins with label (after leading blanks), or "".
ROW(r,label) ;
 new i,x
 set i="",x=""
 for  set i=$order(r(i)) quit:i=""  if $$TRIM(r(i))'="",$extract($$TRIM(r(i)),1,$length(label))=label set x=r(i) quit
 quit x
 ;
 ; Returns x without leading and trailing blanks.
TRIM(x) ;
 new a,b
 for a=1:1:$length(x)+1 quit:$extract(x,a)'=" "
 for b=$length(x):-1:0 quit:$extract(x,b)'=" "
 quit $extract(x,a,b)
 ;
 ; Returns the numbers after column c of line x, "^"-separated.
NUMS(x,c) ;
 new i,t,y
 set y="",x=$extract(x,c,$length(x))
 for i=1:1:$length(x," ") set t=$piece(x," ",i) if t'="" set y=y_$select(y="":"",1:"^")_t
 quit y
