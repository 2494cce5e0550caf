ZEMOWHRU ;WHMR - shared utilities of the procedures: dates, report pages, checks
 ;;1.0
 ; FileMan dates are (year-1700)*10000+month*100+day, with an optional fraction .HHMMSS.
 ; Report lines go to RESULT(1..n) through LINE, which breaks pages of fixed length with
 ; the line of PAGEBRK and repeats the page headings.
 ; Report text is UTF-8 held in M byte strings: every report measures, cuts and pads it in
 ; characters (code points) through ULEN, UEXT, LJ, FIT and CENTER, and never cuts inside a
 ; character. Names are filed in NFC (the call-in layer normalizes client text), so one
 ; letter is one character.
 quit
 ;
 ; Returns the FileMan date of $horolog day h.
HTFM(h) ;
 quit $zdate(h,"YEARMMDD")-17000000
 ;
 ; Returns the $horolog day of FileMan date fm (its fraction ignored), or "" when fm is not a
 ; valid calendar date.
FMTH(fm) ;
 new d,days,doe,doy,era,m,y,yoe
 set fm=fm\1
 if fm'?7N quit ""
 set y=fm\10000+1700,m=fm\100#100,d=fm#100
 if m<1!(m>12)!(d<1)!(d>$$MDAYS(y,m)) quit ""
 set y=y-(m'>2),era=y\400,yoe=y-(era*400)
 set doy=(153*(m+$select(m>2:-3,1:9))+2)\5+d-1
 set doe=yoe*365+(yoe\4)-(yoe\100)+doy
 set days=era*146097+doe-719468
 quit days+47117
 ;
 ; Tells the job's connection how far a report is: done units of total ("" when not known
 ; before the walk; done is kept within it). The job process names the device in
 ; WHMR_PROGRESS; outside a job there is none and nothing is written. Writes at most four
 ; times a second and never a smaller done, so a loop may call it every few hundred units.
PROGRESS(done,total) ;
 new h,io,t
 set h=$zhorolog,t=$piece(h,",")*86400+$piece(h,",",2)+($piece(h,",",3)/1000000)
 if t<$get(ZEMOWHPG("at")) quit
 set ZEMOWHPG("at")=t+.25
 if '$data(ZEMOWHPG("dev")) do PROGDEV
 if ZEMOWHPG("dev")="" quit
 if total'="",done>total set done=total
 if done<$get(ZEMOWHPG("done")) quit
 set ZEMOWHPG("done")=done,io=$io
 use ZEMOWHPG("dev") write "#progress ",done," ",total,! use io
 quit
 ;
 ; Opens the job's progress device, or notes that there is none. A device that cannot be
 ; opened (a service's own /proc or /dev may lack it) means no progress, never a failed report.
PROGDEV ;
 new $etrap
 set ZEMOWHPG("dev")=$ztrnlnm("WHMR_PROGRESS")
 if ZEMOWHPG("dev")'?1"/proc/self/fd/"1.3N,ZEMOWHPG("dev")'?1"/dev/fd/"1.3N set ZEMOWHPG("dev")="" quit
 set $etrap="set ZEMOWHPG(""dev"")="""",$ecode="""" quit"
 open ZEMOWHPG("dev"):(append):0 else  set ZEMOWHPG("dev")=""
 quit
 ;
 ; PROGRESS, then whether the job was cancelled: for the checks of report loops.
TICK(done,total) ;
 do PROGRESS(done,total)
 quit $$CANCELED^ZEMOWHDI()
 ;
 ; Returns the number of days of the procedures' date index ix ("D" or "AN") that a walk
 ; from after (exclusive, "" for the start) to before (exclusive, "" for the end) meets, from
 ; the first date it meets to the last; h0 the $horolog day of that first date. Returns 0
 ; when it meets none, "" when a date is not valid. The days walked are the progress of such
 ; a walk: $$FMTH(date)-h0 of total.
IXDAYS(ix,after,before,h0) ;
 new a,b
 set h0="",a=$order(^ZEMO(9002086.1,ix,after))
 set b=$select(before="":$order(^ZEMO(9002086.1,ix,""),-1),1:$order(^ZEMO(9002086.1,ix,before),-1))
 if a=""!(b="") quit 0
 if b<a quit 0
 set h0=$$FMTH(a),b=$$FMTH(b)
 if h0=""!(b="") set h0="" quit ""
 quit b-h0+1
 ;
 ; Returns the number of entries of the due date index "AN" due before date before and of
 ; the undetermined index "AU": what a walk of both meets, known before it from the kept open
 ; needs (which count both indexes) less the needs due from before on; "" when the counts are
 ; not built.
NEEDCNT(before) ;
 new c,d,i,n
 if '$$BUILT^ZEMOWHKC() quit ""
 set n=0,c="" for  set c=$order(^ZEMOWHK("M",c)) quit:c=""  set n=n+$get(^ZEMOWHK("M",c,3))
 set d=$order(^ZEMO(9002086.1,"AN",before),-1)
 for  set d=$order(^ZEMO(9002086.1,"AN",d)) quit:d=""  set i="" for  set i=$order(^ZEMO(9002086.1,"AN",d,i)) quit:i=""  set n=n-1
 quit $select(n<0:0,1:n)
 ;
 ; Returns the entry count of file in its header node, or "" when it has none.
FILECNT(file) ;
 new n
 set n=$piece($get(^ZEMO(file,0)),"^",4)
 quit $select(n?1.N:+n,1:"")
 ;
 ; Returns the number of days of month m of year y.
MDAYS(y,m) ;
 if m=2 quit $select(y#400=0:29,y#100=0:28,y#4=0:29,1:28)
 quit $select(m=4!(m=6)!(m=9)!(m=11):30,1:31)
 ;
 ; Returns 1 when fm is a valid FileMan date (a time fraction of up to six digits allowed).
VALIDFM(fm) ;
 if fm'?7N.1(1"."1.6N) quit 0
 quit $$FMTH(fm)'=""
 ;
 ; Returns FileMan date fm moved by n days (time dropped).
FMADD(fm,n) ;
 quit $$HTFM($$FMTH(fm)+n)
 ;
 ; Returns today's FileMan date.
TODAY() ;
 quit $$HTFM(+$horolog)
 ;
 ; Returns the FileMan date and time of now.
NOW() ;
 new s
 set s=$piece($horolog,",",2)
 quit $$HTFM(+$horolog)_"."_$translate($justify(s\3600,2)_$justify(s\60#60,2)_$justify(s#60,2)," ","0")+0
 ;
 ; Returns FileMan date fm as display text "Jan 05, 2026", with "@HH:MM" when it has a time;
 ; "" for an empty or invalid date.
FMTE(fm) ;
 new h,t,x
 if fm=""!'$$VALIDFM(fm) quit ""
 set h=$$FMTH(fm),x=$zdate(h,"MON DD, YEAR")
 set t=$piece(fm,".",2)
 if t'="" set t=$extract(t_"0000",1,4),x=x_"@"_$extract(t,1,2)_":"_$extract(t,3,4)
 quit x
 ;
 ; Returns FileMan date fm as "YYYY-MM-DD" ("" when invalid).
FMISO(fm) ;
 if '$$VALIDFM(fm) quit ""
 quit $zdate($$FMTH(fm),"YEAR-MM-DD")
 ;
 ; Returns the age in whole years on FileMan date on of someone born on FileMan date dob.
AGE(dob,on) ;
 quit (on\1-(dob\1))\10000
 ;
 ; Returns 1 when x is a number as M writes it (canonical), such as an entry number. The shape
 ; is checked first: + on a long digit string overflows.
CANON(x) ;
 if x'?.1"-"1.N.1(1"."1.N),x'?.1"-"1"."1.N quit 0
 if $length(x)>20 quit 0
 quit x=+x
 ;
 ; Returns 1 when x is a whole number of at most max digits (no sign, no fraction).
WHOLE(x,max) ;
 quit x?1.N&($length(x)'>max)
 ;
 ; Parses age groups "15-29,30-39" into groups(i)=low^high (i=1..n) and returns n, or 0 when
 ; the text is not valid: whole-number ranges low-high, ages 0 to 150, low not above high,
 ; ranges not overlapping.
AGEGRPS(text,groups) ;
 quit $select($$AGEWHY(text,.groups)="":$order(groups(""),-1),1:0)
 ;
 ; Reads text as AGEGRPS does; returns "" or what is wrong with it (groups empty then), and
 ; fault (when passed) is then "reversed" for a group whose ages are in the wrong order.
AGEWHY(text,groups,fault) ;
 new err,hi,i,j,lo,n,r
 kill groups
 if text="" quit $$TEXT^ZEMOWHER("RGEMPTY")
 ; Bounded before the walk: 151 groups of two 3-digit ages at most.
 if $length(text)>1207 quit $$TEXT^ZEMOWHER("AGLONG")
 set n=$length(text,","),err=""
 for i=1:1:n set r=$piece(text,",",i) do  quit:err'=""
 . if r="" set err=$$AGTEXT("AGEMPTY",i,"") quit
 . if $length(r,"-")>2 set err=$$AGTEXT("AGHYPHENS",i,r) quit
 . set lo=$piece(r,"-"),hi=$piece(r,"-",2)
 . ; A lone age is not a group of one: "1" alone stands for no restriction at all.
 . if r'["-",$$WHOLE(r,3) set err=$$AGTEXT("AGSINGLE",i,r)_" "_r_"-"_r_"." quit
 . if '$$WHOLE(lo,3)!'$$WHOLE(hi,3) set err=$$AGTEXT("AGNOTAGE",i,r) quit
 . set lo=+lo,hi=+hi
 . if hi>150!(lo>150) set err=$$AGTEXT("AGOVER",i,r) quit
 . if lo>hi set fault="reversed",err=$$AGTEXT("AGREVERSED",i,r)_" "_hi_"-"_lo_"." quit
 . for j=1:1:i-1 if lo'>$piece(groups(j),"^",2),hi'<$piece(groups(j),"^") set err=$$AGTEXT("AGOVERLAP",i,r)_" "_j_"." quit
 . quit:err'=""
 . set groups(i)=lo_"^"_hi
 if err'="" kill groups
 quit err
 ;
 ; The text of code about group i (r as typed, "" when it is empty).
AGTEXT(code,i,r) ;
 quit "Group "_i_$select(r="":"",1:" ("_r_")")_" "_$$TEXT^ZEMOWHER(code)
 ;
 ; Starts report lines in RESULT: title, run date; unlimited is the page-length flag ("1"
 ; means one page of unlimited length). R keeps the page state.
RSTART(RESULT,R,title,unlimited) ;
 kill RESULT,R,zwhtb
 set R("n")=0,R("page")=0,R("max")=$select(unlimited="1":0,1:$$PAGELEN())
 set R("title")=title
 do LINE(.RESULT,.R,$$CENTER(title,80))
 do LINE(.RESULT,.R,$$CENTER("Run date: "_$$FMTE($$NOW()),80))
 do LINE(.RESULT,.R,"")
 quit
 ;
 ; Lines of one page of a limited-length report.
PAGELEN() quit 60
 ;
 ; The line between two pages of a report (the client's printing breaks pages at it).
PAGEBRK() quit "**PAGE BREAK**"
 ;
 ; Sets the heading lines that each later page repeats and writes them now.
RHEAD(RESULT,R,heads) ;
 new i
 kill R("h")
 for i=1:1 quit:'$data(heads(i))  set R("h",i)=heads(i)
 set R("nh")=i-1
 for i=1:1:R("nh") do LINE(.RESULT,.R,R("h",i))
 quit
 ;
 ; Names the section that the next lines belong to ("" for none): a page that breaks inside it
 ; says whose lines it goes on with, below the headings.
RSECT(R,name) ;
 set R("sec")=name
 quit
 ;
 ; Adds the line that says why the report could not be made, and marks the call as a
 ; refusal so that a program can tell no report was made.
NOREPORT(RESULT,R,why) ;
 do LINE(.RESULT,.R,$$TEXT^ZEMOWHER("NOREPORT")_" "_why)
 do REFUSED^ZEMOWHDI
 quit
 ;
 ; Adds line x to the report, breaking the page first when it is full. Called for every line
 ; of every report: the break is kept out of its way.
LINE(RESULT,R,x) ;
 if R("max"),R("page")'<R("max") do BREAK(.RESULT,.R)
 set R("n")=R("n")+1,RESULT(R("n"))=x,R("page")=R("page")+1
 quit
 ;
 ; Starts a new page: the break line, the title, the headings and the section going on.
BREAK(RESULT,R) ;
 new i
 set R("n")=R("n")+1,RESULT(R("n"))=$$PAGEBRK(),R("page")=0
 set R("n")=R("n")+1,RESULT(R("n"))=$$CENTER(R("title"),80),R("page")=1
 for i=1:1:$get(R("nh")) set R("n")=R("n")+1,RESULT(R("n"))=R("h",i),R("page")=R("page")+1
 if $get(R("sec"))'="" set R("n")=R("n")+1,RESULT(R("n"))=R("sec")_" (continued)",R("page")=R("page")+1
 quit
 ;
 ; Adds label and text as lines of at most 80 characters, broken after ", " where it can;
 ; later lines are indented under the text. The break is found in bytes: ", " is ASCII, so
 ; it never falls inside a character.
LINEW(RESULT,R,label,text) ;
 new cut,head,i,ind,line,room
 set ind=$justify("",$$ULEN(label)),line=label
 for  set room=80-$$ULEN(line) set:room<10 room=10 quit:$$ULEN(text)'>room  do
 . set head=$$UEXT(text,1,room+1),cut=0
 . for i=$length(head)-1:-1:1 if $extract(head,i,i+1)=", " set cut=i quit
 . if 'cut set cut=$length($$UEXT(text,1,room))
 . do LINE(.RESULT,.R,line_$extract(text,1,cut))
 . set text=$extract(text,cut+1,$length(text)),line=ind
 . if $extract(text)=" " set text=$extract(text,2,$length(text))
 do LINE(.RESULT,.R,line_text)
 quit
 ;
 ; Replaces the report by the short result of a cancelled run.
RCANCEL(RESULT) ;
 kill RESULT
 set RESULT(1)=$$TEXT^ZEMOWHER("CANCELLED")
 quit
 ;
 ; Returns x centred in width w.
CENTER(x,w) ;
 new n
 set n=$$ULEN(x)
 if n'<w quit x
 quit $justify("",w-n\2)_x
 ;
 ; The continuation bytes of UTF-8: every byte of a character but its first.
CONT() quit $char(128,129,130,131,132,133,134,135,136,137,138,139,140,141,142,143,144,145,146,147,148,149,150,151,152,153,154,155,156,157,158,159,160,161,162,163,164,165,166,167,168,169,170,171,172,173,174,175,176,177,178,179,180,181,182,183,184,185,186,187,188,189,190,191)
 ;
 ; Returns the length of UTF-8 text x in characters.
ULEN(x) ;
 quit $length($translate(x,$$CONT()))
 ;
 ; Returns characters from to to (default from) of UTF-8 text x, as $extract counts bytes:
 ; whole characters only.
UEXT(x,from,to) ;
 new b,e,i,n,z
 if '$data(to) set to=from
 set z=$$CONT()
 if $translate(x,z)=x quit $extract(x,from,to)
 if from<1 set from=1
 if to<from quit ""
 set n=0,b=0,e=$length(x)
 for i=1:1:$length(x) if z'[$extract(x,i) set n=n+1 set:n=from b=i if n>to set e=i-1 quit
 if 'b quit ""
 quit $extract(x,b,e)
 ;
 ; Returns x padded with spaces or cut to exactly w characters (for fixed columns).
LJ(x,w) ;
 new n,z
 set z=$$CONT()
 if $translate(x,z)=x quit $extract(x_$justify("",w),1,w)
 set n=$length($translate(x,z))
 if n>w quit $$UEXT(x,1,w)
 quit x_$justify("",w-n)
 ;
 ; Returns x cut to w-1 characters and padded to w: a column of width w that keeps a blank
 ; before the next one.
FIT(x,w) ;
 if $translate(x,$$CONT())=x quit $extract($extract(x,1,w-1)_$justify("",w),1,w)
 quit $$LJ($$UEXT(x,1,w-1),w)
 ;
 ; Returns the longest head of x of at most n bytes that ends with a whole character (for
 ; subscripts, whose limits count bytes).
UHEAD(x,n) ;
 new p,z
 if $length(x)'>n quit x
 set z=$$CONT()
 for p=n+1:-1:2 quit:z'[$extract(x,p)
 quit $extract(x,1,p-1)
 ;
 ; Returns x in capitals: the ASCII letters and the letters of Latin-1 (UTF-8 C3 A0 to C3 BE
 ; but the division sign), the way names are filed. Other text is left as it is.
UPPER(x) ;
 new b,p,y
 set y=$translate(x,"abcdefghijklmnopqrstuvwxyz","ABCDEFGHIJKLMNOPQRSTUVWXYZ")
 if y'[$char(195) quit y
 set p=0
 for  set p=$find(y,$char(195),p) quit:'p  set b=$ascii(y,p) if b'<160,b'>190,b'=183 set $extract(y,p)=$char(b-32)
 quit y
 ;
 ; Returns "," separated names of the entries of list L (subscripted by ien or "ALL") of file;
 ; allText for the ALL entry or an empty list.
LISTNAMES(L,file,allText) ;
 new id,x
 if $data(L("ALL"))!($data(L)<10) quit allText
 set x="",id=""
 for  set id=$order(L(id)) quit:id=""  set x=x_$select(x="":"",1:", ")_$$NAME(file,id)
 quit x
 ;
 ; Returns the .01 of entry ien of file, or "(unknown entry ien)".
NAME(file,ien) ;
 if '$$CANON(ien) quit "(unknown entry "_ien_")"
 if '$data(^ZEMO(file,ien,0)) quit "(unknown entry "_ien_")"
 quit $piece(^ZEMO(file,ien,0),"^")
 ;
 ; Returns 1 when ien is chosen by list L (the ALL entry, or no list at all, chooses every entry).
INLIST(L,ien) ;
 if $data(L)<10 quit 1
 if $data(L("ALL")) quit 1
 quit $data(L(ien))>0
 ;
 ; Copies the list node name (such as P("BWCC")) into L; returns 0 when it holds an unknown
 ; entry of file (the entry is then left out).
LISTGET(P,var,file,L) ;
 new id,ok
 kill L
 set ok=1,id=""
 for  set id=$order(P(var,id)) quit:id=""  do
 . if id="ALL" set L("ALL")="" quit
 . if '$$CANON(id) set ok=0 quit
 . if '$data(^ZEMO(file,id,0)) set ok=0 quit
 . set L(id)=""
 quit ok
 ;
 ; Allocates the next entry number of file in its header node ^ZEMO(file,0) (piece 3 the last
 ; number, piece 4 the count). Call inside a transaction.
NEXTIEN(file) ;
 new h,ien
 set h=$get(^ZEMO(file,0))
 set ien=$piece(h,"^",3)+1
 for  quit:'$data(^ZEMO(file,ien))  set ien=ien+1
 set $piece(h,"^",3)=ien,$piece(h,"^",4)=$piece(h,"^",4)+1
 set ^ZEMO(file,0)=h
 quit ien
 ;
 ; Lowers the entry count of file's header by one. Call inside a transaction.
DOWNCNT(file) ;
 new n
 set n=$piece($get(^ZEMO(file,0)),"^",4)
 if n>0 set $piece(^ZEMO(file,0),"^",4)=n-1
 quit
 ;
 ; The disclosure store. A report records the patients it lists or counts in pats: a patient
 ; number is a bit of the string pats(number\512) of 512 bits, any other patient text a node
 ; pats("x",text) (MARK and ALLPATS set them). DISCLOSE writes them to the file the server
 ; names in WHMR_DISCLOSE for the call in progress, one line each: "N" a patient, "A-B" every
 ; number from A to B (a run of consecutive numbers, ascending), "=text" a patient that is not
 ; a number; without a file nothing is recorded.
MARK(pats,pat) ;
 new s,w
 if pat'?1.15N!($extract(pat)="0") set pats("x",pat)="" quit
 set w=pat\512,s=$get(pats(w)) set:s="" s=$zbitstr(512,0)
 set pats(w)=$zbitset(s,pat#512+1,1)
 quit
 ;
 ; Marks in pats every patient on file (which "file") or every patient with a procedure on
 ; file (which "procs"). The patients with a procedure are the kept words of ZEMOWHKC, merged
 ; word by word (call inside the transaction that reads the other kept counts, so both
 ; describe the same filings); without kept counts, the patients of the procedures' "B" index.
 ; A walk goes in number order so that each 512-bit string is taken and stored once (APWORD).
ALLPATS(pats,which) ;
 new pat,s,w
 set w=-1,s=""
 if which="procs",$$BUILT^ZEMOWHKC() do  quit
 . set w="" for  set w=$order(^ZEMOWHK("PB",w)) quit:w=""  set s=^(w),pats(w)=$select($data(pats(w))#2:$zbitor(pats(w),s),1:s)
 . set pat="" for  set pat=$order(^ZEMOWHK("PX",pat)) quit:pat=""  set pats("x",pat)=""
 if which="file" set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:pat'=+pat!'pat  do:pat'?1.15N MARK(.pats,pat) if pat?1.15N do:pat\512'=w APWORD set s=$zbitset(s,pat#512+1,1)
 if which="procs" set pat="" for  set pat=$order(^ZEMO(9002086.1,"B",pat)) quit:pat=""  do:'$$PBNUM^ZEMOWHKC(pat) MARK(.pats,pat) if $$PBNUM^ZEMOWHKC(pat) do:pat\512'=w APWORD set s=$zbitset(s,pat#512+1,1)
 if w'<0 set pats(w)=s
 quit
 ;
 ; Stores the string of word w and takes that of patient pat's word (ALLPATS's locals).
APWORD ;
 set:w'<0 pats(w)=s set w=pat\512,s=$get(pats(w)) set:s="" s=$zbitstr(512,0)
 quit
 ;
DISCLOSE(pats) ;
 new a,b,buf,f,i,io,j,o,s,w,x
 set f=$ztrnlnm("WHMR_DISCLOSE") quit:f=""
 set io=$io,buf="",a="",b=-2
 open f:(newversion:stream:nowrap:chset="M") use f
 ; Bit i-1 of a string found set begins a run (patient o+i, o the patient before the
 ; string's first), which ends before the next clear bit (j-1) or with the string. Runs in one
 ; string never meet; one that begins a string right after the run before (a to b) extends
 ; it, any other writes that run and begins the next. Written once the buffer passes 30000
 ; bytes, checked once a string: a string adds at most 256 runs.
 set w="" for  set w=$order(pats(w)) quit:w=""  quit:w="x"  set s=pats(w),o=w*512-2,i=1 do  if $length(buf)>30000 write buf set buf=""
 . for  set i=$zbitfind(s,1,i) quit:'i  set x=o+i,j=$zbitfind(s,0,i) set:x'=(b+1) buf=buf_$select(a="":"",a=b:a_$char(10),1:a_"-"_b_$char(10)),a=x set b=$select(j:o+j-1,1:o+513),i=j quit:'i
 if a'="" set buf=buf_a_$select(a=b:"",1:"-"_b)_$char(10)
 set x="" for  set x=$order(pats("x",x)) quit:x=""  set buf=buf_"="_$translate(x,$char(10,13))_$char(10) if $length(buf)>30000 write buf set buf=""
 ; Each line ended itself: no newline is added at the close.
 write buf set $x=0
 close f use io
 quit
 ;
 ; The report's table as data, beside its text: the numbers the text shows, staged in the
 ; local zwhtb while the report is made and taken once by TABLE. Records zwhtb(1..n) are
 ; kind TAB field TAB ...: "c" the columns (the first the row labels' heading), "r" a row
 ; (label, numbers); "sc" the columns of a series, "sg" a group of it, "sr" a point of it.
TCLEAR kill zwhtb quit
 ;
 ; Starts the table with the columns of list cols (comma-separated names of our own).
TCOLS(cols) ;
 kill zwhtb
 do TREC("c",$translate(cols,",",$char(9)))
 quit
 ;
 ; Starts a row of label.
TROW(label) do TREC("r",$$TCLEAN(label)) quit
 ;
 ; Adds number n to the record begun last.
TVAL(n) ;
 quit:'$get(zwhtb)
 set zwhtb(zwhtb)=zwhtb(zwhtb)_$char(9)_(+n)
 quit
 ;
 ; Starts the series of the table with the columns of list cols.
SCOLS(cols) do TREC("sc",$translate(cols,",",$char(9))) quit
 ;
 ; Starts a group of the series (the whole register, or one community).
SGRP(name) do TREC("sg",$$TCLEAN(name)) quit
 ;
 ; Starts a point of the series labelled label.
SROW(label) do TREC("sr",$$TCLEAN(label)) quit
 ;
 ; Adds one record of kind.
TREC(kind,text) ;
 set zwhtb=$get(zwhtb)+1,zwhtb(zwhtb)=kind_$char(9)_text
 quit
 ;
 ; Returns label with the characters that separate records and fields made spaces.
TCLEAN(label) quit $translate(label,$char(9,10,13),"   ")
 ;
 ; Takes the staged table into out, its records joined by line feeds, and forgets it. Returns
 ; the number of records, 0 when there is none, or -1 when it exceeds one string (it is dropped).
TABLE(out) ;
 new i,n
 set out="",n=+$get(zwhtb)
 for i=1:1:n set out=out_$select(i>1:$char(10),1:"")_zwhtb(i) if $length(out)>1000000 set n=-1,out="" quit
 kill zwhtb
 quit n
