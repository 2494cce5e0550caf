ZEMOWHT1 ;WHMR - tests: input checks, dates and the lister's screen parser
 ;;1.0
 ; Run: mumps -run ZEMOWHT1 (see ZEMOWHT for the database it needs).
 do GROUP^ZEMOWHT(1)
 quit
 ;
 ; The group's tests.
RUN1 ;
 do VALID,REASONS,DATES,WRAP,SCREENOK,SCREENNO,EVAL
 quit
 ;
 ; The three range checks against their case tables.
VALID ;
 new i,line,r
 for i=1:1 set line=$piece($text(VALCASES+i),";;",2) quit:line=""  do
 . if $piece(line,"~")="A" do VALAGERG^ZEMOWHRP(.r,$piece(line,"~",2))
 . if $piece(line,"~")="N" do VALNUMRG^ZEMOWHRP(.r,$piece(line,"~",2))
 . if $piece(line,"~")="T" do VALTXTRG^ZEMOWHRP(.r,$piece(line,"~",2))
 . do EQ^ZEMOWHT("range check "_$piece(line,"~")_" """_$piece(line,"~",2)_"""",r,$piece(line,"~",3))
 quit
 ;
 ; kind (A age groups, N numeric, T text)~text~expected reply
VALCASES ;
 ;;A~15-29,30-39,40-105~1
 ;;A~0-150~1
 ;;A~7-7~1
 ;;A~~0
 ;;A~15-29,29-40~0
 ;;A~40-105,15-29,20-30~0
 ;;A~30-20~0
 ;;A~0-151~0
 ;;A~15-29,~0
 ;;A~15~0
 ;;A~15-15~1
 ;;A~15-29-40~0
 ;;A~a-9~0
 ;;A~-5-9~0
 ;;A~1.5-9~0
 ;;A~015-029~1
 ;;N~10-20~1
 ;;N~5-5~1
 ;;N~1.5-2.25~1
 ;;N~20-10~0
 ;;N~10~1
 ;;N~.5~1
 ;;N~-10-20~0
 ;;N~10-~0
 ;;N~~0
 ;;N~1-2-3~0
 ;;N~9-10~1
 ;;T~A:M~1
 ;;T~SMITH:SMITH~1
 ;;T~M:A~0
 ;;T~A:~0
 ;;T~:M~0
 ;;T~AM~1
 ;;T~9:10~1
 ;;T~A:B:C~0
 ;;T~A^B:C~0
 ;;T~10:9~0
 ;;T~9:10~1
 ;;
 ;
 ; The range check with reasons: the same verdict as the check of its kind, a reason that
 ; names the fault (a reversed range as reversed) and the rule of the kind.
REASONS ;
 new i,kind,line,r,v,want
 for i=1:1 set line=$piece($text(REASONCASES+i),";;",2) quit:line=""  do
 . set kind=$piece(line,"~"),want=$piece(line,"~",3)
 . do CHKRANGE^ZEMOWHRP(.r,kind,$piece(line,"~",2))
 . do EQ^ZEMOWHT("range reason "_kind_" """_$piece(line,"~",2)_"""",$piece(r,"^",1,3),want)
 . if want'="1" do OK^ZEMOWHT("range reason "_kind_": the rule follows",$piece(r,"^",4)[$select(kind="A":"15-29,30-39",kind="N":"50-64",1:"A:C"))
 . if kind="A" do VALAGERG^ZEMOWHRP(.v,$piece(line,"~",2))
 . if kind="N" do VALNUMRG^ZEMOWHRP(.v,$piece(line,"~",2))
 . if kind="F" do VALTXTRG^ZEMOWHRP(.v,$piece(line,"~",2))
 . do EQ^ZEMOWHT("range reason "_kind_" """_$piece(line,"~",2)_""": the check agrees",v,$extract(want))
 do CHKRANGE^ZEMOWHRP(.r,"Z","1-2")
 do OK^ZEMOWHT("range reason: an unknown kind is refused",$extract(r,1,2)="0^")
 do CHKRANGE^ZEMOWHRP(.r,"F","A:"_$translate($justify("",220)," ","B"))
 do EQ^ZEMOWHT("range reason: a text range longer than a value holds",$piece(r,"^",3),$$TEXT^ZEMOWHER("RGLONG"))
 quit
 ;
 ; kind~text~expected "1" or "0^reason"
REASONCASES ;
 ;;N~50-64~1
 ;;N~50~1
 ;;N~64-50~0^reversed^The range is reversed: 64 is above 50.
 ;;N~~0^format^The range is empty.
 ;;N~1-2-3~0^format^A numeric range holds one "-" at most (no negative numbers).
 ;;N~10-~0^format^One end of the range is missing.
 ;;N~1a-5~0^format^An end of the range is not a number (digits, with an optional decimal part).
 ;;F~A:C~1
 ;;F~A~1
 ;;F~C:A~0^reversed^The range is reversed: "C" comes after "A".
 ;;F~c:A~0^reversed^The range is reversed: "c" comes after "A".
 ;;F~A:B:C~0^format^A text range holds one ":" at most.
 ;;F~:C~0^format^One end of the range is missing.
 ;;F~A^B~0^format^A text range cannot hold a caret.
 ;;A~15-29,30-39~1
 ;;A~50~0^format^Group 1 (50) is one age; a group of one age is written as a range: 50-50.
 ;;A~30-20~0^reversed^Group 1 (30-20) is reversed: enter 20-30.
 ;;A~15-29,29-40~0^format^Group 2 (29-40) overlaps group 1.
 ;;A~15-29,~0^format^Group 2 is empty.
 ;;A~0-151~0^format^Group 1 (0-151) is over 150 years.
 ;;A~1-2-3~0^format^Group 1 (1-2-3) holds more than one "-".
 ;;A~a-9~0^format^Group 1 (a-9) is not two whole numbers of at most 3 digits joined by "-".
 ;;A~~0^format^The range is empty.
 ;;
 ;
 ; Date conversions: round trips, validity and the day arithmetic.
DATES ;
 new fm,h,i,ok
 set ok=1
 for h=0,1,58,59,60,47117,59999,67000,+$horolog for i=0:1:3 set fm=$$HTFM^ZEMOWHRU(h+i) if $$FMTH^ZEMOWHRU(fm)'=(h+i) set ok=0
 do OK^ZEMOWHT("dates: FileMan date and day number round trip",ok)
 do EQ^ZEMOWHT("dates: leap day 2000",$$FMTH^ZEMOWHRU(3000229)-$$FMTH^ZEMOWHRU(3000228),1)
 do EQ^ZEMOWHT("dates: no leap day 1900",$$FMTH^ZEMOWHRU(2000229),"")
 do EQ^ZEMOWHT("dates: month 13",$$VALIDFM^ZEMOWHRU(3251301),0)
 do EQ^ZEMOWHT("dates: time fraction",$$VALIDFM^ZEMOWHRU(3251231.2359),1)
 do EQ^ZEMOWHT("dates: text",$$VALIDFM^ZEMOWHRU("TODAY"),0)
 do EQ^ZEMOWHT("dates: add across a year",$$FMADD^ZEMOWHRU(3251231,1),3260101)
 do EQ^ZEMOWHT("dates: age before birthday",$$AGE^ZEMOWHRU(2900620,3250619),34)
 do EQ^ZEMOWHT("dates: age on birthday",$$AGE^ZEMOWHRU(2900620,3250620),35)
 do EQ^ZEMOWHT("dates: display",$$FMTE^ZEMOWHRU(3260105.0930),"JAN 05, 2026@09:30")
 quit
 ;
 ; Long criteria lines break after ", " (or anywhere when they must) and lose nothing.
WRAP ;
 new R,i,j,long,ok,r,text,x
 for j=1:1:3 do
 . set text=$select(j=1:"ALAMO, BIRCH CREEK",j=2:"",1:"")
 . if j=2 for i=1:1:30 set text=text_$select(i=1:"",1:", ")_"COMMUNITY "_i
 . if j=3 set text=$translate($justify("",200)," ","X")
 . kill r,R set R("n")=0,R("page")=0,R("max")=0
 . do LINEW^ZEMOWHRU(.r,.R,"Communities: ",text)
 . set x="",ok=1
 . for i=1:1:R("n") set:$length(r(i))>80 ok=0 set x=x_$select(i=1:"",j=3:"",1:" ")_$extract(r(i),14,999)
 . do OK^ZEMOWHT("wrapped line "_j_": at most 80 characters, nothing lost",ok&(x=text)&($extract(r(1),1,13)="Communities: "))
 quit
 ;
 ; The client's two screens are accepted and choose the right entries.
SCREENOK ;
 new e,i,kept,r,x
 set e=$$CALL^ZEMOWHT("LIST",.r,.401,".01;.04","*","I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)","")
 set x=$$JOIN^ZEMOWHT(.r)
 do EQ^ZEMOWHT("screen: templates of files 2 and 9000001 accepted",e,"")
 do EQ^ZEMOWHT("screen: only templates of files 2 and 9000001",x,"2^WH ABNORMAL HISTORY^2|4^WH ADAMS CASELOAD^9000001|3^WH ALAMO PATIENTS^9000001|8^WH EMPTY TEMPLATE^2|7^WH EXPECTANT, ABNORMAL HISTORY^2|1^WH PREGNANT PATIENTS^2")
 set e=$$CALL^ZEMOWHT("LIST",.r,9002086.88,".01;.03","*","I $P(^(0),U,2),$P(^(0),U,6)=""R""","")
 do EQ^ZEMOWHT("screen: saved definitions of type R accepted",e_$$JOIN^ZEMOWHT(.r),"2^WH GR 2^Abnormal results of the last year|4^WH GR 4^Open colposcopy and biopsy needs")
 set e=$$CALL^ZEMOWHT("LIST",.r,9002086.88,".03","*","I $P(^(0),U,2),$P(^(0),U,6)=""P""","")
 do EQ^ZEMOWHT("screen: saved definitions of type P",e_$$JOIN^ZEMOWHT(.r),"1^Pregnant patients by community|3^Patients 50 and over by case manager|5^Abnormal history per community|6^Pregnant patients under 20")
 ; The owner comes as the user's name, and as nothing when there is no such user.
 for i=1,2 set kept(i)=$get(^ZEMOWHU(i,0)) kill ^ZEMOWHU(i,0)
 set e=$$CALL^ZEMOWHT("LISTER",.r,9002086.88,".01;.03;.09","*","I $P(^(0),U,2),$P(^(0),U,6)=""R""","")
 do EQ^ZEMOWHT("lister: saved definitions of owners that are gone",e_$$JOIN^ZEMOWHT(.r),"2^WH GR 2^Abnormal results of the last year^|4^WH GR 4^Open colposcopy and biopsy needs^")
 set ^ZEMOWHU(1,0)="OWNER,ONE",^ZEMOWHU(2,0)="OWNER,TWO"
 set e=$$CALL^ZEMOWHT("LISTER",.r,9002086.88,".01;.03;.09","*","I $P(^(0),U,2),$P(^(0),U,6)=""R""","")
 do EQ^ZEMOWHT("lister: saved definitions with their owners' names",e_$$JOIN^ZEMOWHT(.r),"2^WH GR 2^Abnormal results of the last year^OWNER,ONE|4^WH GR 4^Open colposcopy and biopsy needs^OWNER,TWO")
 for i=1,2 kill ^ZEMOWHU(i,0) set:kept(i)'="" ^ZEMOWHU(i,0)=kept(i)
 quit
 ;
 ; Every other text is refused with an error naming the fault, and nothing is executed.
SCREENNO ;
 new e,i,r,s
 kill ^ZEMOWHT("evil")
 for i=1:1 set s=$piece($text(BADSCR+i),";;",2) quit:s=""  do
 . set e=$$CALL^ZEMOWHT("LIST",.r,.401,".01","*",s,"")
 . do OK^ZEMOWHT("screen refused: "_s,e["screen refused"&'$data(r))
 do OK^ZEMOWHT("screen: nothing of a refused screen was executed",'$data(^ZEMOWHT("evil")))
 quit
 ;
 ; Screens that must be refused (several would set ^ZEMOWHT("evil") if executed).
BADSCR ;
 ;;S ^ZEMOWHT("evil")=1
 ;;I $P(^(0),U,4)=2 S ^ZEMOWHT("evil")=1
 ;;I $P(^(0),U,4)=2!$$EVIL^ZEMOWHT1()
 ;;I $$EVIL^ZEMOWHT1()
 ;;I $P(^(0),U,4)=2,$$EVIL^ZEMOWHT1()
 ;;X "S ^ZEMOWHT(""evil"")=1"
 ;;I @X
 ;;I $P(^(0),U,@X)
 ;;I $P(^ZEMOWHT("evil"),U,1)
 ;;I $P(^(1),U,4)=2
 ;;I $P(^(0),"~",4)=2
 ;;I $P(^(0),U,0)=2
 ;;I $P(^(0),U,1000)=2
 ;;I $P(^(0),U,1000000000000000000000000000000000000000000000000000000000000)=2
 ;;I $P(^(0),U,4)'=2
 ;;I $P(^(0),U,4)=$$EVIL^ZEMOWHT1()
 ;;I ($P(^(0),U,4)=2
 ;;I $P(^(0),U,4)=2)
 ;;I $P(^(0),U,4)="2
 ;;I $P(^(0),U,4)=
 ;;I $P(^(0),U,4)=2!
 ;;I $P(^(0),U,4)=2,
 ;;I  $P(^(0),U,4)=2
 ;;I
 ;;IF$P(^(0),U,4)=2
 ;;I $D(^ZEMOWHT("evil"))
 ;;I $P(^(0),U,4)=2&1
 ;;I $P(^(0),U,4)=2 ;comment
 ;;
 ;
 ; Would record that it ran; a screen must never reach it.
EVIL() ;
 set ^ZEMOWHT("evil")=1
 quit 1
 ;
 ; Evaluation follows M: left to right, "=" compares text, "!" and the IF comma combine
 ; truth values.
EVAL ;
 new i,line,prog
 for i=1:1 set line=$piece($text(EVCASES+i),";;",2) quit:line=""  do
 . do SCREEN^ZEMOWHFM($piece(line,"~"),.prog)
 . do EQ^ZEMOWHT("screen evaluates "_$piece(line,"~")_" on "_$piece(line,"~",2),$$EVAL^ZEMOWHFM(.prog,$piece(line,"~",2)),$piece(line,"~",3))
 quit
 ;
 ; screen~zero node~expected
EVCASES ;
 ;;I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)~a^b^c^2~1
 ;;I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)~a^b^c^9000001~1
 ;;I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)~a^b^c^200~0
 ;;I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)~a^b^c^02~0
 ;;I $P(^(0),U,2),$P(^(0),U,6)="P"~x^1^^^^P~1
 ;;I $P(^(0),U,2),$P(^(0),U,6)="P"~x^0^^^^P~0
 ;;I $P(^(0),U,2),$P(^(0),U,6)="P"~x^1^^^^R~0
 ;;I $P(^(0),U,2),$P(^(0),U,6)="P"~x^^^^^P~0
 ;;i $piece(^(0),"^",1)="A""B"~A"B~1
 ;;I $P(^(0),U,1)=2.50~2.5~1
 ;;I $P(^(0),U,1)=-1~-1~1
 ;;I $P(^(0),U,1)!$P(^(0),U,2)=1~0^1~1
 ;;I $P(^(0),U,1)!$P(^(0),U,2)=0~0^1~0
 ;;I ($P(^(0),U,1)=1)!(($P(^(0),U,2)="X"))~0^X~1
 ;;I $P(^(0),U,3)~a^b~0
 ;;
