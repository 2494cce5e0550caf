ZEMOWHT8 ;WHMR - tests: report text in characters, text ranges, rows in order in their group
 ;;1.0
 ; Run: mumps -run ZEMOWHT8 (see ZEMOWHT for the database it needs). The fixture adds a
 ; procedure type, communities, case managers and patients with non-ASCII names (UTF-8 in
 ; NFC) to the seeded data; the group puts the data back as it found it when it ends.
 ; Characters are counted here on their own (CHARS), not with the report utilities.
 do GROUP^ZEMOWHT(8)
 quit
 ;
 ; The group's tests.
RUN8 ;
 new DUZ,F
 set DUZ=7
 kill ^ZEMOWHT("save") merge ^ZEMOWHT("save")=^ZEMO,^ZEMOWHT("savek")=^ZEMOWHK
 do FIX(.F),WIDTHS(.F),TITLE,RANGES,ORDER,SAMENAME
 kill ^ZEMO,^ZEMOWHK merge ^ZEMO=^ZEMOWHT("save"),^ZEMOWHK=^ZEMOWHT("savek") kill ^ZEMOWHT("save"),^ZEMOWHT("savek")
 quit
 ;
 ; Files the fixture: F("t") the procedure type, F("c1"), F("c2") communities, F("m1"),
 ; F("m2") case managers, F("p",1..3) patients (each with one open colposcopy need past
 ; due), all on the search template "ZZ UTF8 PATIENTS". Patients and procedures are filed
 ; through ZEMOWHKC, as every writer files them.
FIX(F) ;
 new a,i,ien,pat,tm,x
 set a=$$ANCHOR^ZEMOWHT()
 set F("t")=$$ADD(9002086.2,"EXAMEN PÉLVICO DE RUTINÉ^EXPÉLÉ")
 set F("c1")=$$ADD(9999999.05,"SAN JOSÉ DEL VALLE^901"),F("c2")=$$ADD(9999999.05,"SAN ANDRÉS DEL VALLÉ^902")
 set F("m1")=$$ADD(9002086.01,"MÜLLER,ÅSA"),F("m2")=$$ADD(9002086.01,"DE LA FUENTE-ÑÚÑEZ,ROSA JOSÉ")
 set tm=$$ADD(.401,"ZZ UTF8 PATIENTS^"_a_"^1^2")
 for i=1:1:3 set x=$piece($text(PATS+i),";;",2) do
 . set pat=$order(^ZEMO(2," "),-1)+1,$piece(^ZEMO(2,0),"^",3,4)=pat_"^"_($piece(^ZEMO(2,0),"^",4)+1)
 . do PAT^ZEMOWHKC(pat,$piece(x,"^")_"^F^2900101^"_(900000+i)_"^"_F($piece(x,"^",2))_"^"_F($piece(x,"^",3))_"^0^0")
 . set ^ZEMO(.401,tm,1,pat)="",F("p",i)=pat
 . set ien=$$NEWPROC^ZEMOWHKC(pat_"^"_F("t")_"^"_$$FMADD^ZEMOWHRU(a,-100)_"^A^C^"_$$FMADD^ZEMOWHRU(a,-10-i)_"^O")
 quit
 ;
 ; The fixture's patients: name^community^case manager. The third name's last letter begins
 ; at the 24th byte.
PATS ;
 ;;GUTIÉRREZ-OYELARÁN,MAITÉ^c2^m2
 ;;MÜLLER,ÅSA^c1^m1
 ;;MÜLLER-HAMMERSTEIN,ANNÉ^c1^m2
 ;;
 ;
 ; Files a new entry of file with zero node x (indexed by its name); returns its number.
ADD(file,x) ;
 new h,ien
 set h=$get(^ZEMO(file,0)),ien=$order(^ZEMO(file," "),-1)+1
 set ^ZEMO(file,ien,0)=x,^ZEMO(file,"B",$piece(x,"^"),ien)=""
 set $piece(h,"^",3)=ien,$piece(h,"^",4)=$piece(h,"^",4)+1,^ZEMO(file,0)=h
 quit ien
 ;
 ; Report type#criteria "name=value|..." (name.sub a list node; @n the anchor moved n days;
 ; COMMS every community; SNAP the snapshot saved last; for report 6 the case line of
 ; ZEMOWHT6)#rows (D: count rows, those ending in a digit below the rule; G: the rows of a
 ; detailed general retrieval report)#width of the label column#rows that must be there,
 ; ";"-separated, each the label, then "@position=text" (blanks written as "_").
CASES ;
 ;;1#BWBEGDT=@-400|BWENDDT=@0|BWAGRG=1|BWARR.ALL=|BWCC=COMMS#D#24#EXAMEN PÉLVICO DE RUTINÉ
 ;;1#BWBEGDT=@-400|BWENDDT=@0|BWAGRG=15-44,45-150|BWARR.ALL=|BWCC.ALL=#D#24#EXAMEN PÉLVICO DE RUTINÉ@25=_______3_______0_______3
 ;;2#BWBEGDT=@-400|BWENDDT=@0|BWAGRG=1|BWARR.ALL=|BWCC=COMMS#D#32#  EXAMEN PÉLVICO DE RUTINÉ@33=_______2_______0_______2_______0_______0;  Community total
 ;;3#BWA=1#D#20#SAN JOSÉ DEL VALLE@21=_________2_________0_________0_________2_________2;SAN ANDRÉS DEL VALLÉ@21=_________1
 ;;4#BWDT=SNAP|PFLAG=1#D#20#SAN JOSÉ DEL VALLE@21=______2______2______0______0______2______2______2______2;SAN ANDRÉS DEL VALLÉ
 ;;4#BWDT=SNAP|PFLAG=0#D#20#SAN JOSÉ DEL VALLE;SAN ANDRÉS DEL VALLÉ
 ;;5#BWA=0|BWDDATE=@0|BWB=2|BWCC.ALL=|BWE.ALL=#D#24#GUTIÉRREZ-OYELARÁN,MAITÉ@25=900001_@32=EXPÉLÉ;MÜLLER,ÅSA@25=900002_@32=EXPÉLÉ;MÜLLER-HAMMERSTEIN,ANNÉ@25=900003
 ;;5#BWA=1|BWDDATE=@0|BWB=1|BWCC=c1;c2|BWE=m1;m2#D#24#GUTIÉRREZ-OYELARÁN,MAITÉ@25=900001_@32=EXPÉLÉ;MÜLLER,ÅSA
 ;;6#P~D~ZZ UTF8 PATIENTS~~202~6:12,5:21,1:24~#G#0#@3=DE_LA_FUENT_SAN_ANDRÉS_DEL_VALLÉ_GUTIÉRREZ-OYELARÁN,MAIT_;@3=MÜLLER,ÅSA__SAN_JOSÉ_DEL_VALLE___MÜLLER,ÅSA______________
 ;;6#P~S~ZZ UTF8 PATIENTS~~203~~#D#40#DE LA FUENTE-ÑÚÑEZ,ROSA JOSÉ@41=_________2;MÜLLER,ÅSA@41=_________1
 ;;6#R~D~ZZ UTF8 PATIENTS~110=1:ALL~202~8:25,1:24~@-400^@0#G#0#@3=GUTIÉRREZ-OYELARÁN,MAIT_EXAMEN_PÉLVICO_DE_RUTINÉ_
 ;;7##D#28#DE LA FUENTE-ÑÚÑEZ,ROSA JOSÉ@29=_________2_________0_________2_________2;MÜLLER,ÅSA
 ;;8##D#24#EXAMEN PÉLVICO DE RUTINÉ@25=_______3_______0_______3_______0_______0_______3
 ;;
 ;
 ; Every report type on non-ASCII names: valid UTF-8, criteria lines of at most 80
 ; characters, every row as wide as its rule, and the rows asked for, column by column.
WIDTHS(F) ;
 new e,i,ien,line,p,r,type
 for i=1:1 set line=$piece($text(CASES+i),";;",2) quit:line=""  do
 . set type=$piece(line,"#"),ien=0
 . kill p,r
 . if type=6 set ien=$$DEF^ZEMOWHT6($$DATES($piece(line,"#",2)),0) quit:'ien  do CRIT^ZEMOWHT6($$DATES($piece(line,"#",2)),ien,.p)
 . if type'=6 do CRIT($piece(line,"#",2),.F,.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,type,.p,"1")
 . if e'="" do OK^ZEMOWHT("report "_line_": no M error ("_e_")",0) quit
 . do CHECK(line,.r)
 . if ien do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Returns case line of ZEMOWHT6 with its visit dates "@n^@m" made FileMan dates.
DATES(x) ;
 new d
 set d=$piece(x,"~",7) if d'["@" quit x
 set $piece(x,"~",7)=$$FMADD^ZEMOWHRU($$ANCHOR^ZEMOWHT(),+$extract($piece(d,"^"),2,9))_"^"_$$FMADD^ZEMOWHRU($$ANCHOR^ZEMOWHT(),+$extract($piece(d,"^",2),2,9))
 quit x
 ;
 ; Makes criteria list p of criteria text x.
CRIT(x,F,p) ;
 new c,i,j,n,v
 for i=1:1:$length(x,"|") set n=$piece($piece(x,"|",i),"="),v=$piece($piece(x,"|",i),"=",2) if n'="" do
 . if $extract(v)="@" set v=$$FMADD^ZEMOWHRU($$ANCHOR^ZEMOWHT(),+$extract(v,2,9))
 . if v="SNAP" set v=$order(^ZEMO(9002086.71," "),-1)
 . if n["." set p($piece(n,"."),$piece(n,".",2))=v quit
 . if v="COMMS" set c=0 for  set c=$order(^ZEMO(9999999.05,c)) quit:'c  set p(n,c)=""
 . if v="COMMS" quit
 . if v?1L1N.E for j=1:1:$length(v,";") set p(n,F($piece(v,";",j)))=""
 . if v?1L1N.E quit
 . set p(n)=v
 quit
 ;
 ; Checks report r of case line.
CHECK(line,r) ;
 new bad,c,i,k,lw,long,n,nr,ok,rule,rw,sel,want,x
 set sel=$piece(line,"#",3),lw=$piece(line,"#",4),bad="",long="",rule=0,nr=0
 for i=1:1 quit:'$data(r(i))  do
 . if '$$UTF8(r(i)) set bad=bad_" "_i
 . if 'rule set rule=$select(sel="D":r(i)?1."-",1:r(i)?2" "1"-".E)*i
 ; The criteria lines: those above the column headings.
 for i=1:1:rule-2 if $$CHARS(r(i),.c)>80 set long=long_" "_i
 do OK^ZEMOWHT("report "_line_": valid UTF-8"_bad,bad="")
 do OK^ZEMOWHT("report "_line_": criteria lines of at most 80 characters"_long,long=""&rule)
 quit:'rule
 set rw=$$CHARS(r(rule),.c),bad=""
 for i=rule+1:1 quit:'$data(r(i))  if $$ROWSEL(sel,r(i)) set nr=nr+1,x(nr)=r(i) if $$CHARS(r(i),.c)'=rw set bad=bad_" "_i
 do OK^ZEMOWHT("report "_line_": "_nr_" rows as wide as the rule ("_rw_")"_bad,bad=""&nr)
 set want=$piece(line,"#",5)
 for k=1:1:$length(want,";") set ok=0 do  do OK^ZEMOWHT("report "_line_": row "_$piece(want,";",k),ok)
 . for i=1:1:nr if $$ROWIS(x(i),$piece(want,";",k),lw) set ok=1 quit
 quit
 ;
 ; Returns 1 when line x is a row of kind sel (see CASES).
ROWSEL(sel,x) ;
 if sel="D" quit $extract(x,$length(x))?1N&(x'[": ")
 quit $extract(x,1,2)="  "&($extract(x,3)'=" ")&(x'?1"  Count: ".E)
 ;
 ; Returns 1 when row x is want: its label padded to width lw, then "@position=text" parts.
ROWIS(x,want,lw) ;
 new c,i,j,l,n,ok,part,pos,t
 set n=$$CHARS(x,.c),ok=1
 for i=1:1:$length(want,"@") set part=$translate($piece(want,"@",i),"_"," ") do  quit:'ok
 . if i=1 set pos=1,t=part,l=$$CHARS(t,.l) set:'lw t="" for j=l+1:1:lw set t=t_" "
 . if i>1 set pos=+part,t=$piece(part,"=",2,9)
 . set l=$$CHARS(t,.l)
 . for j=1:1:l if $get(c(pos+j-1))'=l(j) set ok=0 quit
 quit ok
 ;
 ; Splits UTF-8 text x into its characters c(1..n) and returns n: a character is a byte
 ; below 128 or 192 and above with the bytes 128 to 191 that follow it.
CHARS(x,c) ;
 new b,i,n
 kill c
 set n=0
 for i=1:1:$length(x) set b=$ascii(x,i) set:b<128!(b>191)!'n n=n+1,c(n)="" set c(n)=c(n)_$char(b)
 quit n
 ;
 ; Returns 1 when x is valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
UTF8(x) ;
 new b,i,k,m,ok
 set ok=1,i=1
 for  quit:i>$length(x)  set b=$ascii(x,i),i=i+1 do  quit:'ok
 . if b<128 quit
 . set k=$select(b<194:0,b<224:1,b<240:2,b<245:3,1:0) if 'k set ok=0 quit
 . for m=1:1:k set:$ascii(x,i)<128!($ascii(x,i)>191) ok=0 set i=i+1
 . if ok,b=224,$ascii(x,i-2)<160 set ok=0
 . if ok,b=237,$ascii(x,i-2)>159 set ok=0
 . if ok,b=240,$ascii(x,i-3)<144 set ok=0
 . if ok,b=244,$ascii(x,i-3)>143 set ok=0
 quit ok
 ;
 ; A custom title of non-ASCII letters is centred on the 80 characters of the page.
TITLE ;
 new c,e,ien,line,n,p,r,t,want
 set line="P~T~~~~~",ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set t="SALUD DE LA MUJER: CLÍNICA SAN JOSÉ, ÑUÑOA",p("BWGRTITL")=t
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1"),n=$$CHARS(t,.c),want=$justify("",80-n\2)_t
 do EQ^ZEMOWHT("a title of non-ASCII letters centred in characters",$get(r(1)),want)
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Text ranges ignore letter case: in the range check (text^want) and in the report.
RANGES ;
 new e,i,ien,line,n,p,r,x
 for i=1:1 set line=$piece($text(RANGECASES+i),";;",2) quit:line=""  do
 . do VALTXTRG^ZEMOWHRP(.r,$piece(line,"^"))
 . do EQ^ZEMOWHT("text range check "_$piece(line,"^"),r,$piece(line,"^",2))
 for x="CAR:EAT","car:eat","Car:eaT" do
 . set line="P~T~~102=1:"_x_"~~~",ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 . kill p do CRIT^ZEMOWHT6(line,ien,.p)
 . set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1"),n(x)=$$TRIM^ZEMOWHT($$ROW^ZEMOWHT(.r,"Total patients: "))
 . do DELTMP^ZEMOWHR3(.r,ien)
 do OK^ZEMOWHT("text range screen: CAR:EAT selects patients ("_n("CAR:EAT")_")",n("CAR:EAT")?1"Total patients: "1.N)
 do EQ^ZEMOWHT("text range screen: car:eat selects what CAR:EAT selects",n("car:eat"),n("CAR:EAT"))
 do EQ^ZEMOWHT("text range screen: Car:eaT selects what CAR:EAT selects",n("Car:eaT"),n("CAR:EAT"))
 quit
 ;
 ; Text range^"1" when valid.
RANGECASES ;
 ;;A:C^1
 ;;a:c^1
 ;;a:C^1
 ;;A:c^1
 ;;c:A^0
 ;;C:a^0
 ;;ab:AB^1
 ;;é:É^1
 ;;É:e^0
 ;;
 ;
 ; Rows in a group: by patient name then chart number (patients), by visit date then patient
 ; name (procedures).
ORDER ;
 new a,bad,d,dt,e,g,i,ien,line,n,p,prev,r,x,y
 set line="P~D~~~202~2:10,1:30~",ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1"),bad=0,n=0,prev=""
 for i=1:1 quit:'$data(r(i))  set x=r(i) do
 . if x?1"Community: ".E set prev="" quit
 . if x'?2" "6N.E quit
 . set y=$$TRIM^ZEMOWHT($extract(x,13,42))_"^"_$$TRIM^ZEMOWHT($extract(x,3,12)),n=n+1
 . if prev'="",$$AFTER(prev,y) set bad=bad+1
 . set prev=y
 do OK^ZEMOWHT("patients in a group by name, then chart number ("_n_" rows, "_bad_" out of order)",n'<$$NPAT^ZEMOWHT()&'bad)
 do DELTMP^ZEMOWHR3(.r,ien)
 set a=$$ANCHOR^ZEMOWHT(),line="R~D~~~206~9:13,1:30~"_$$FMADD^ZEMOWHRU(a,-365)_"^"_a,ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 kill p do CRIT^ZEMOWHT6(line,ien,.p)
 set d="" for  set d=$order(^ZEMO(9002086.1,"D",d)) quit:d=""  set dt($$FMTE^ZEMOWHRU(d\1))=d\1
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1"),bad=0,n=0,prev=""
 for i=1:1 quit:'$data(r(i))  set x=r(i) do
 . if x?1"Procedure: ".E set prev="" quit
 . set d=$get(dt($$TRIM^ZEMOWHT($extract(x,33,45)))) if d="" quit
 . set y=d_"^"_$$TRIM^ZEMOWHT($extract(x,3,32)),n=n+1
 . if prev'="",$$AFTER(prev,y) set bad=bad+1
 . set prev=y
 do OK^ZEMOWHT("procedures in a group by visit date, then patient name ("_n_" rows, "_bad_" out of order)",n>100&'bad)
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Returns 1 when "a^b" comes after "c^d" (first pieces, then second, in M's order).
AFTER(x,y) ;
 if $piece(x,"^")'=$piece(y,"^") quit $piece(x,"^")]]$piece(y,"^")
 quit $piece(x,"^",2)]]$piece(y,"^",2)
 ;
 ; A pointer sort groups by the entry: two communities of one name are two groups, whose
 ; headings then show the entry number; other headings show the name alone.
SAMENAME ;
 new c1,e,h,i,ien,k,line,name,orig,p,r,t,x
 set name=$piece(^ZEMO(9999999.05,1,0),"^"),orig=$piece(^ZEMO(9999999.05,2,0),"^")
 kill ^ZEMO(9999999.05,"B",orig,2)
 set $piece(^ZEMO(9999999.05,2,0),"^")=name,^ZEMO(9999999.05,"B",name,2)=""
 for i=1,2 set k(i)=0,t="" for  set t=$order(^ZEMO(2,"C",i,t)) quit:t=""  set k(i)=k(i)+1
 set line="P~S~~~202~~",ien=$$DEF^ZEMOWHT6(line,0)
 if ien kill p do CRIT^ZEMOWHT6(line,ien,.p) set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1") do  do DELTMP^ZEMOWHR3(.r,ien)
 . do EQ^ZEMOWHT("same name, sub-counts: entry 1 on its own",$$TRIM^ZEMOWHT($$ROW^ZEMOWHT(.r,name_" (1)")),name_" (1)"_$justify(k(1),50-$length(name_" (1)")))
 . do EQ^ZEMOWHT("same name, sub-counts: entry 2 on its own",$$TRIM^ZEMOWHT($$ROW^ZEMOWHT(.r,name_" (2)")),name_" (2)"_$justify(k(2),50-$length(name_" (2)")))
 . set c1=$piece(^ZEMO(9999999.05,3,0),"^")
 . do OK^ZEMOWHT("same name, sub-counts: another name without its entry",$$ROW^ZEMOWHT(.r,c1_" ")'=""&($$ROW^ZEMOWHT(.r,c1_" (")=""))
 set line="P~D~~~202~2:10~",ien=$$DEF^ZEMOWHT6(line,0)
 if ien kill p do CRIT^ZEMOWHT6(line,ien,.p) set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1") do  do DELTMP^ZEMOWHR3(.r,ien)
 . set x="" for i=1:1 quit:'$data(r(i))  if r(i)?1"Community: ".E set h=$piece(r(i),": ",2,9) if h=name!($extract(h,1,$length(name)+2)=(name_" ("))!(h=c1) set x=x_r(i)_"|"
 . do EQ^ZEMOWHT("same name, detailed: a heading per entry",x,"Community: "_name_" (1)|Community: "_name_" (2)|Community: "_c1_"|")
 set $piece(^ZEMO(9999999.05,2,0),"^")=orig
 kill ^ZEMO(9999999.05,"B",name,2) set ^ZEMO(9999999.05,"B",orig,2)=""
 quit
