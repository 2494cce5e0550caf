ZEMOWHTA ;WHMR - tests: the general retrieval report is the same whichever walk it plans
 ;;1.0
 ; Run: mumps -run ZEMOWHTA (see ZEMOWHT for the database it needs). Each definition of
 ; the case tables of ZEMOWHT6 (and a few of this routine's own) is reported with every walk
 ; forced in turn (zgrplan, the generator's test switch) and with the walk it plans itself;
 ; every report must be the same text, the run-date line aside.
 do GROUP^ZEMOWHT("A")
 quit
 ;
 ; The group's tests.
RUNA ;
 new DUZ
 set DUZ=7
 do SAME,CHOSEN
 quit
 ;
 ; Every case reported with each plan gives the planned report's text.
SAME ;
 new diff,i,ien,line,p,plan,r,t,w,zgrplan
 for i=1:1 set line=$piece($text(CASES+i^ZEMOWHT6),";;",2) quit:line=""  do ONE(line)
 for i=1:1 set line=$piece($text(CASES+i),";;",2) quit:line=""  do ONE(line)
 quit
 ;
 ; Reports case line (as ZEMOWHT6 writes it) with each plan and compares the texts.
ONE(line) ;
 new diff,ien,p,plan,r,t,w,zgrplan
 set ien=$$DEF^ZEMOWHT6(line,0) quit:'ien
 do CRIT^ZEMOWHT6(line,ien,.p)
 set zgrplan="" do TEXT(.p,.w)
 set diff=""
 for plan="tmpl","comm","pats","file","date" set zgrplan=plan do TEXT(.p,.t) if t'=w set diff=diff_" "_plan
 do EQ^ZEMOWHT("every walk gives the same report: "_line_" ("_$length(w,"|")_" lines)",diff,"")
 do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; Returns in t the report of criteria p as one text, without its run-date line.
TEXT(p,t) ;
 new e,i,r
 set e=$$CALL^ZEMOWHT("GETRPT",.r,6,.p,"1"),t=e
 set i="" for  set i=$order(r(i)) quit:i=""  if r(i)'["Run date: " set t=t_"|"_r(i)
 quit
 ;
 ; The planner takes the narrowest walk the criteria offer.
CHOSEN ;
 new C,P,i,ien,line,p,r,zgrplan
 for i=1:1 set line=$piece($text(PLANS+i),";;",2) quit:line=""  do
 . set ien=$$DEF^ZEMOWHT6($piece(line,"#"),0) quit:'ien
 . kill p,C do CRIT^ZEMOWHT6($piece(line,"#"),ien,.p)
 . do OK^ZEMOWHT("criteria read: "_line,$$CRIT^ZEMOWHGR(.p,.C)="")
 . do EQ^ZEMOWHT("planned walk: "_line,$$PLAN^ZEMOWHGR(.C),$piece(line,"#",2))
 . do DELTMP^ZEMOWHR3(.r,ien)
 quit
 ;
 ; More cases, as in CASES of ZEMOWHT6: a community screen on procedures, a narrow and a
 ; whole range of visit dates with patient screens, a template with a procedure screen.
CASES ;
 ;;R~D~~107=1:2;2:5,109=1:A~206~2:10,9:13~3220101^3261231
 ;;R~S~~104=1:40-60,109=1:A~206~~3200101^3261231
 ;;R~D~~104=1:40-60,109=1:A~206~2:10,1:30,9:13~3261001^3261201
 ;;R~D~WH PREGNANT PATIENTS~109=1:A;2:U~207~2:10~3200101^3261231
 ;;P~D~~107=1:ALL,105=1:1~203~2:10~
 ;;
 ; A case#the walk planned for it.
PLANS ;
 ;;R~T~~~~~3200101^3261231#file
 ;;R~T~~104=1:40-60~~~3200101^3261231#file
 ;;R~T~~~~~3261101^3261201#date
 ;;R~T~~107=1:2;2:5~~~3200101^3261231#comm
 ;;R~T~WH PREGNANT PATIENTS~~~~3200101^3261231#tmpl
 ;;P~T~~~~~#pats
 ;;P~T~~107=1:3~~~#comm
 ;;P~T~WH ABNORMAL HISTORY~~~~#tmpl
 ;;
