ZEMOWHSD ;WHMR - deterministic demo data
 ;;1.0
 ; Data model: FileMan-style files in ^ZEMO(file,ien,node); field .0n is caret piece n of
 ; node 0; ^ZEMO(file,0) is the header "name^file^last ien^count"; "B" indexes .01.
 ;  2           PATIENT: .01 name^.02 sex^.03 date of birth^.04 chart number^.05 community
 ;              (9999999.05)^.06 case manager (9002086.01, may be empty)^.07 pregnant (1/0)^
 ;              .08 history of abnormal results (1/0). "B" name, "C" community,ien.
 ;              File 9000001 shares these entry numbers (templates on either list them).
 ;  9002086.1   WH PROCEDURE: .01 patient (2)^.02 procedure type (9002086.2)^.03 date^
 ;              .04 result (N normal, A abnormal, U unsatisfactory, P pending)^.05 treatment
 ;              need (C colposcopy, B biopsy, T treatment, R repeat procedure, U undetermined)^
 ;              .06 need due date^.07 status (O open, C closed).
 ;              "B" patient,ien; "D" date,ien; "AN" due date,ien of open needs with a due
 ;              date; "AU" ien of open undetermined needs.
 ;  9002086.2   PROCEDURE TYPE: .01 name^.02 abbreviation.
 ;  9999999.05  COMMUNITY: .01 name^.02 code.
 ;  9002086.01  CASE MANAGER: .01 name.
 ;  .401        SEARCH TEMPLATE: .01 name^.02 date^.03 user^.04 file; node 2 piece 1 purpose
 ;              (field 2); node 1 the entries: ^ZEMO(.401,ien,1,entry)="".
 ;  9002086.71  SNAPSHOT: .01 name^.02 date/time^.03 description^.04 user^.05 report type;
 ;              node 1: ^ZEMO(9002086.71,ien,1,community)=patients^pregnant^abnormal history^
 ;              open needs^past due needs.
 ;  9002086.88  REPORT DEFINITION: see ZEMOWHR3.
 ; All dates are drawn relative to an anchor date (today by default), so a seed of the same
 ; size on the same anchor is the same data.
 quit
 ;
 ; Seeds n patients (and about 10 procedures each) into a database that holds no patients;
 ; anchor is the FileMan date the data is drawn around (default today).
SEED(n,anchor) ;
 new batch,first,i,last,zsdr
 if '$$WHOLE^ZEMOWHRU($get(n),8)!(+$get(n)<1) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADPATIENTS")) quit
 if $data(^ZEMO(2)) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("SEEDED")) quit
 set anchor=$get(anchor) if anchor="" set anchor=$$TODAY^ZEMOWHRU()
 if '$$VALIDFM(anchor) do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADANCHOR")) quit
 set anchor=anchor\1,n=+n
 do START^ZEMOWHKC
 tstart ():serial
 do TABLES(anchor)
 tcommit
 set batch=250,zsdr=20261218
 for first=1:batch:n set last=first+batch-1 set:last>n last=n do
 . tstart (zsdr):serial
 . for i=first:1:last do PATIENT(i,anchor)
 . set ^ZEMO(2,0)="PATIENT^2^"_last_"^"_last
 . tcommit
 do SNAPS(anchor)
 do GRDEMO(anchor)
 quit
 ;
 ; Returns 1 when fm is a valid FileMan date.
VALIDFM(fm) ;
 quit $$VALIDFM^ZEMOWHRU(fm)
 ;
 ; Files the small tables: procedure types, communities, case managers and templates.
TABLES(anchor) ;
 new i,line,name
 for i=1:1 set line=$piece($text(PTYPES+i),";;",2) quit:line=""  do ROW(9002086.2,i,line)
 set ^ZEMO(9002086.2,0)="WH PROCEDURE TYPE^9002086.2^"_(i-1)_"^"_(i-1)
 for i=1:1 set line=$piece($text(COMMS+i),";;",2) quit:line=""  do ROW(9999999.05,i,line)
 set ^ZEMO(9999999.05,0)="COMMUNITY^9999999.05^"_(i-1)_"^"_(i-1)
 for i=1:1 set line=$piece($text(CMGRS+i),";;",2) quit:line=""  do ROW(9002086.01,i,line)
 set ^ZEMO(9002086.01,0)="WH CASE MANAGER^9002086.01^"_(i-1)_"^"_(i-1)
 for i=1:1 set line=$piece($text(TMPLS+i),";;",2) quit:line=""  do
 . set name=$piece(line,"^")
 . set ^ZEMO(.401,i,0)=name_"^"_$$FMADD^ZEMOWHRU(anchor,-30-i)_"^1^"_$piece(line,"^",2)
 . set ^ZEMO(.401,i,2)=$piece(line,"^",3)
 . set ^ZEMO(.401,"B",name,i)=""
 set ^ZEMO(.401,0)="SORT TEMPLATE^.401^"_(i-1)_"^"_(i-1)
 set ^ZEMO(9002086.1,0)="WH PROCEDURE^9002086.1^0^0"
 quit
 ;
 ; Files entry ien of file with zero node line.
ROW(file,ien,line) ;
 set ^ZEMO(file,ien,0)=line,^ZEMO(file,"B",$piece(line,"^"),ien)=""
 quit
 ;
 ; Next pseudo-random number 1..m of the seed's stream zsdr (restored when a transaction
 ; restarts, so the data does not depend on restarts).
RND(m) ;
 set zsdr=zsdr*16807#2147483647
 quit zsdr#m+1
 ;
 ; Files patient i with procedures, needs, cross-references and template lists (patients and
 ; procedures through ZEMOWHKC, which keeps their indexes and counts).
PATIENT(i,anchor) ;
 new age,cm,comm,dob,hist,k,name,preg
 set name=$piece($text(LAST+$$RND(60)),";;",2)_","_$piece($text(FIRST+$$RND(40)),";;",2)_" "_$char(64+$$RND(26))
 set age=$$RND(100) set age=$select(age'>60:15+$$RND(35),age'>90:50+$$RND(25),1:75+$$RND(20))
 set dob=$$FMADD^ZEMOWHRU(anchor,-(age*365)-$$RND(365))
 ; The first 15 communities are the larger ones; one patient in five has no case manager.
 set k=$piece(^ZEMO(9999999.05,0),"^",4),comm=$$RND(k+15) if comm>15 set comm=comm-15
 set k=$piece(^ZEMO(9002086.01,0),"^",4),cm=$$RND(k*5\4) set:cm>k cm=""
 set preg=(age<45)&($$RND(100)'>12)
 set hist=$$RND(100)'>15
 do PAT^ZEMOWHKC(i,name_"^F^"_dob_"^"_(100000+i)_"^"_comm_"^"_cm_"^"_preg_"^"_hist)
 if preg set ^ZEMO(.401,1,1,i)=""
 if hist set ^ZEMO(.401,2,1,i)=""
 if comm=1 set ^ZEMO(.401,3,1,i)=""
 if cm=1 set ^ZEMO(.401,4,1,i)=""
 do PROCS(i,dob,anchor)
 quit
 ;
 ; Files the procedures of patient i (born dob).
PROCS(i,dob,anchor) ;
 new due,ien,j,k,need,np,pdate,r,res,st,type
 set np=$$RND(21)-1
 for j=1:1:np do
 . set pdate=$$FMADD^ZEMOWHRU(anchor,-$$RND(1826)+1)
 . if pdate<(dob+120000) quit
 . set type=$piece("1,1,1,1,1,2,2,2,3,4,5,6,7,7,8,9,10,11,12,2,13,14,15,16,17,18,19,20,21,1",",",$$RND(30))
 . set r=$$RND(100),res=$select(r'>75:"N",r'>90:"A",r'>95:"U",1:"P")
 . set need="",due="",st=""
 . if res="A" set k=$$RND(10),need=$select(k'>4:"C",k'>6:"B",k'>8:"T",1:"U")
 . if res="U" set need="R"
 . if need'="",need'="U" set due=$$FMADD^ZEMOWHRU(pdate,30+$$RND(150))
 . if need'="" set st=$select(due'=""&(due<anchor)&($$RND(10)'>7):"C",need="U"&($$RND(10)'>4):"C",1:"O")
 . set ien=$$NEWPROC^ZEMOWHKC(i_"^"_type_"^"_pdate_"^"_res_"^"_need_"^"_due_"^"_st)
 quit
 ;
 ; Files eight quarterly register snapshots over the two years before the anchor, each
 ; computed from the data as it would have been a little smaller then.
SNAPS(anchor) ;
 new c,cnt,d,ien,k,name,row
 if $$COUNTS^ZEMOWHRPB(.cnt,anchor)
 tstart ():serial
 for k=8:-1:1 do
 . set d=$$FMADD^ZEMOWHRU(anchor,-90*k)_".09"
 . set ien=$$NEXTIEN^ZEMOWHRU(9002086.71)
 . set name="Register snapshot "_$$FMISO^ZEMOWHRU(d)_" 09:00"
 . set ^ZEMO(9002086.71,ien,0)=name_"^"_d_"^Quarterly register counts, "_$$FMTE^ZEMOWHRU(d\1)_"^1^3"
 . set ^ZEMO(9002086.71,"B",name,ien)=""
 . set c="" for  set c=$order(cnt(c)) quit:c=""  do
 . . set row=cnt(c)
 . . set ^ZEMO(9002086.71,ien,1,c)=$$SHRINK($piece(row,"^"),k)_"^"_$$SHRINK($piece(row,"^",2),k)_"^"_$$SHRINK($piece(row,"^",3),k)_"^"_$$SHRINK($piece(row,"^",4),k)_"^"_$$SHRINK($piece(row,"^",5),k)
 set $piece(^ZEMO(9002086.71,0),"^",1,2)="WH SNAPSHOT^9002086.71"
 tcommit
 quit
 ;
 ; Files the general retrieval demo data: the saved report definitions of GRDEFS and the
 ; patient search templates of GRTMPLS, whose patients are chosen from the seeded patients.
GRDEMO(anchor) ;
 new i,ien,line,pat,x
 tstart ():serial
 for i=1:1 set line=$piece($text(GRDEFS+i),";;",2) quit:line=""  do GRDEF(line,anchor)
 set $piece(^ZEMO(9002086.88,0),"^",1,2)="WH REPORT DEFINITION^9002086.88"
 for i=1:1 set line=$piece($text(GRTMPLS+i),";;",2) quit:line=""  do
 . set ien=$$NEXTIEN^ZEMOWHRU(.401)
 . set ^ZEMO(.401,ien,0)=$piece(line,"^")_"^"_$$FMADD^ZEMOWHRU(anchor,-7)_"^1^2",^ZEMO(.401,ien,2)=$piece(line,"^",3)
 . set ^ZEMO(.401,"B",$piece(line,"^"),ien)=""
 . set x=$piece(line,"^",2) quit:x=""
 . set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  if $$GRPICK(x,^ZEMO(2,pat,0)) set ^ZEMO(.401,ien,1,pat)=""
 tcommit
 quit
 ;
 ; Returns 1 when the patient whose zero node is x is chosen by rule "piece=value,...".
GRPICK(rule,x) ;
 new i,ok
 set ok=1
 for i=1:1:$length(rule,",") if $piece(x,"^",$piece($piece(rule,",",i),"="))'=$piece($piece(rule,",",i),"=",2) set ok=0 quit
 quit ok
 ;
 ; Files the saved definition of line (see GRDEFS) around date anchor.
GRDEF(line,anchor) ;
 new i,ien,item,j,k,s,v,vals
 set ien=$$NEXTIEN^ZEMOWHRU(9002086.88)
 set ^ZEMO(9002086.88,ien,0)="WH GR "_ien_"^1^"_$piece(line,"~",5)_"^"_$piece(line,"~",4)_"^"_$piece(line,"~",3)_"^"_$piece(line,"~",2)_"^"_$piece(line,"~",6)_"^"_$piece(line,"~",7)_"^"_$piece(line,"~")_"^"_anchor
 set ^ZEMO(9002086.88,"B","WH GR "_ien,ien)=""
 set s=$piece(line,"~",8)
 for i=1:1:$length(s,",") set item=$piece(s,",",i) if item'="" do
 . set ^ZEMO(9002086.88,ien,"P",i)=$translate(item,":","^"),^ZEMO(9002086.88,ien,"P","B",$piece(item,":"),i)=""
 set s=$piece(line,"~",9)
 for i=1:1:$length(s,",") set item=$piece($piece(s,",",i),"="),vals=$piece($piece(s,",",i),"=",2) if item'="" do
 . set ^ZEMO(9002086.88,ien,"S",i)=item,^ZEMO(9002086.88,ien,"S","B",item,i)=""
 . for j=1:1:$length(vals,";") set k=$piece($piece(vals,";",j),":"),v=$piece($piece(vals,";",j),":",2) do
 . . if $extract(v)="@" set v=$$FMADD^ZEMOWHRU(anchor,+$extract($piece(v,"^"),2,9))_"^"_$$FMADD^ZEMOWHRU(anchor,+$extract($piece(v,"^",2),2,9))
 . . set ^ZEMO(9002086.88,ien,"S",i,1,k)=v
 quit
 ;
 ; Saved report definitions: owner~report type~count type~separate page~report name~sort
 ; item~its text~print items "id:width,..."~screen items "id=key:value;key:value,..." (a date
 ; range value "@-365^@0" is a range of days around the anchor). Users 1 and 2 own some each.
GRDEFS ;
 ;;1~P~D~0~Pregnant patients by community~202~Community~1:30,2:10,5:20~105=1:1
 ;;1~R~S~1~Abnormal results of the last year~207~Visit Date~~109=2:A,111=1:@-365^@0
 ;;1~P~D~1~Patients 50 and over by case manager~203~Case Manager~1:30,2:10,4:4,6:20~104=1:50-150
 ;;2~R~D~0~Open colposcopy and biopsy needs~207~Visit Date~1:30,8:25,9:13,12:13~112=1:C;2:B
 ;;2~P~S~0~Abnormal history per community~202~Community~~103=1:1
 ;;2~P~T~0~Pregnant patients under 20~201~Patient Name~~105=1:1,104=1:0-19
 ;;
 ; Patient search templates for general retrieval: name^rule "piece=value,..." of the
 ; patients' zero nodes (empty: no patients)^purpose.
GRTMPLS ;
 ;;WH EXPECTANT, ABNORMAL HISTORY^7=1,8=1^Pregnant patients with a history of abnormal results
 ;;WH EMPTY TEMPLATE^^A patient template that holds no patients
 ;;
 ;
 ; Returns count x as it was k quarters earlier.
SHRINK(x,k) ;
 quit x*(100-(4*k))\100
 ;
 ;
 ; Procedure types: name^abbreviation.
PTYPES ;
 ;;PAP SMEAR^PAP
 ;;MAMMOGRAM SCREENING^MS
 ;;MAMMOGRAM DIAGNOSTIC^MD
 ;;COLPOSCOPY^COLP
 ;;CERVICAL BIOPSY^CBX
 ;;BREAST ULTRASOUND^BUS
 ;;HPV TEST^HPV
 ;;CLINICAL BREAST EXAM^CBE
 ;;BREAST BIOPSY^BBX
 ;;LEEP PROCEDURE^LEEP
 ;;PELVIC ULTRASOUND^PUS
 ;;ENDOMETRIAL BIOPSY^EMB
 ;;PAP SMEAR, LIQUID-BASED^LPAP
 ;;MAMMOGRAM 3D SCREENING^M3D
 ;;BREAST MRI^BMRI
 ;;CERVICAL CONE BIOPSY^CONE
 ;;HPV CO-TEST^HPVC
 ;;BONE DENSITY SCAN^BDS
 ;;PELVIC EXAM^PELV
 ;;COLPOSCOPY WITH ECC^CECC
 ;;BREAST CYST ASPIRATION^BCA
 ;;
 ; Communities: name^code.
COMMS ;
 ;;ALAMO^001
 ;;BIRCH CREEK^002
 ;;CEDAR FLATS^003
 ;;DEER RIVER^004
 ;;EAGLE BUTTE^005
 ;;FOX HOLLOW^006
 ;;GRANITE FALLS^007
 ;;HAWK RIDGE^008
 ;;IRON SPRINGS^009
 ;;JUNIPER^010
 ;;KETTLE LAKE^011
 ;;LONE PINE^012
 ;;MAPLE GROVE^013
 ;;NORTH FORK^014
 ;;OWL CREEK^015
 ;;ALAMO SPRINGS^016
 ;;ANTELOPE WELLS^017
 ;;ARROWHEAD^018
 ;;ASPEN GAP^019
 ;;BADGER HOLE^020
 ;;BEAR CREEK^021
 ;;BEAR LAKE^022
 ;;BEAR PAW^023
 ;;BIG SANDY^024
 ;;BIRCH BAY^025
 ;;BIRCH CREEK EAST^026
 ;;BLUE MESA^027
 ;;BUFFALO GAP^028
 ;;CEDAR FLATS EAST^029
 ;;CEDAR HOLLOW^030
 ;;CEDAR POINT^031
 ;;CLEARWATER^032
 ;;COTTONWOOD^033
 ;;COYOTE WELLS^034
 ;;CROW'S NEST^035
 ;;DEER LODGE^036
 ;;DEER RIVER WEST^037
 ;;DRY CREEK^038
 ;;EAGLE NEST^039
 ;;EAGLE'S REST^040
 ;;ELK HORN^041
 ;;ELK RIDGE^042
 ;;FALCON HEIGHTS^043
 ;;FORT ALDER^044
 ;;FORT BRIDGE^045
 ;;FORT CALDER^046
 ;;FOX RUN^047
 ;;GRANITE PEAK^048
 ;;GREEN VALLEY^049
 ;;GREY WOLF^050
 ;;HAWK'S LANDING^051
 ;;HIGH PLAINS^052
 ;;HONEY CREEK^053
 ;;IRONWOOD^054
 ;;JUNIPER FLATS^055
 ;;KETTLE FALLS^056
 ;;KING'S CROSSING^057
 ;;LAKE VIEW^058
 ;;LITTLE BEAR^059
 ;;LITTLE EAGLE^060
 ;;LITTLE RIVER^061
 ;;LONE ROCK^062
 ;;LONE TREE^063
 ;;MAPLE RIDGE^064
 ;;MCKAY'S CORNER^065
 ;;MEADOW LARK^066
 ;;MILL CREEK^067
 ;;MOON LAKE^068
 ;;MUD BUTTE^069
 ;;NORTH FORK JUNCTION^070
 ;;NORTH RIDGE^071
 ;;NORTH-WEST BEND^072
 ;;O'BRIEN'S MILL^073
 ;;OAK GROVE^074
 ;;OAK HILL^075
 ;;OLD AGENCY^076
 ;;OLD MISSION^077
 ;;PAINTED ROCK^078
 ;;PINE BLUFF^079
 ;;PINE HOLLOW^080
 ;;PINE VALLEY^081
 ;;PRAIRIE DOG^082
 ;;QUAIL RUN^083
 ;;RAVEN'S ROOST^084
 ;;RED BANK^085
 ;;RED HAWK^086
 ;;RED MESA^087
 ;;RED ROCK^088
 ;;RIVERBEND^089
 ;;ROCKY FORD^090
 ;;ROUND TOP^091
 ;;SAGE FLATS^092
 ;;SALT CREEK^093
 ;;SAN MIGUEL^094
 ;;SAN PEDRO^095
 ;;SANTA ROSA^096
 ;;SHADY GROVE^097
 ;;SILVER CITY^098
 ;;SILVER LAKE^099
 ;;SNAKE RIVER^100
 ;;SPRING CREEK^101
 ;;ST. ANNE'S^102
 ;;ST. MICHAEL^103
 ;;STAR VALLEY^104
 ;;STONY POINT^105
 ;;SUN VALLEY^106
 ;;SWEETWATER^107
 ;;THUNDER BUTTE^108
 ;;TURTLE LAKE^109
 ;;TWIN BUTTES^110
 ;;TWIN LAKES^111
 ;;TWO RIVERS^112
 ;;TWO-MILE CREEK^113
 ;;UPPER MEADOW^114
 ;;VALLEY VIEW^115
 ;;WALKER'S POINT^116
 ;;WHITE CLOUD^117
 ;;WHITE EAGLE^118
 ;;WHITE HORSE^119
 ;;WHITE RIVER^120
 ;;WILLOW CREEK^121
 ;;WILLOW SPRINGS^122
 ;;WINDY RIDGE^123
 ;;WOLF CREEK^124
 ;;YELLOW PINE^125
 ;;
 ; Case managers.
CMGRS ;
 ;;ADAMS,KAREN
 ;;BAKER,LINDA
 ;;CHAVEZ,MARIA
 ;;DUNN,SUSAN
 ;;ELLIS,JOAN
 ;;FRANK,NANCY
 ;;GREY,ALICE
 ;;HOLT,RUTH
 ;;ADAMS,KATHERINE
 ;;ADAMS-REED,JOAN
 ;;BAKER,LISA
 ;;CHAVEZ,MARIANNE
 ;;CHAVEZ-LOPEZ,ANA
 ;;D'AMATO,GINA
 ;;DE LA CRUZ,ROSA
 ;;GREY EAGLE,ROSE
 ;;IRVING,CLAIRE
 ;;JOHNSON,MARY
 ;;JOHNSON,MARY ANN
 ;;KEENE,DORIS
 ;;LITTLE BEAR,ANNA
 ;;LITTLE,BETH
 ;;MACDONALD,FIONA
 ;;MC CARTHY,EILEEN
 ;;MORNING STAR,LUCY
 ;;NAKAI,ELSIE
 ;;O'BRIEN,KATHLEEN
 ;;O'NEIL,MARGARET
 ;;OCHOA,TERESA
 ;;PARKER,JEAN
 ;;PEREZ,ROSA
 ;;QUINTANA,LUZ
 ;;RUNNING WATER,IRIS
 ;;SANCHEZ,ELENA
 ;;SMITH,JANE
 ;;SMITH-JONES,ANN
 ;;SMITHSON,CAROL
 ;;ST. CLAIR,MONICA
 ;;TALLMAN,DEBRA
 ;;TSO,LORRAINE
 ;;VAN DYKE,HELEN
 ;;VIGIL,PAULA
 ;;WHITE,SHARON
 ;;WHITEHORSE,VIVIAN
 ;;WILSON,GAIL
 ;;YATES,RENEE
 ;;ZAMORA,CELIA
 ;;
 ; Search templates: name^file^purpose (1 to 4 hold patients; the others are on files the
 ; patient screen leaves out).
TMPLS ;
 ;;WH PREGNANT PATIENTS^2^Patients recorded as pregnant
 ;;WH ABNORMAL HISTORY^2^Patients with a history of abnormal results
 ;;WH ALAMO PATIENTS^9000001^Patients of the community ALAMO
 ;;WH ADAMS CASELOAD^9000001^Patients of case manager ADAMS,KAREN
 ;;ZZ OPEN PROCEDURES^9002086.1^Procedure records (not patients)
 ;;ZZ STAFF^200^Staff members (not patients)
 ;;
 ; Family names of the demo patients.
LAST ;
 ;;ABBOTT
 ;;BELL
 ;;CARSON
 ;;DAVIS
 ;;EATON
 ;;FIELDS
 ;;GARCIA
 ;;HARRIS
 ;;IRVING
 ;;JACKSON
 ;;KING
 ;;LOPEZ
 ;;MARTIN
 ;;NELSON
 ;;OWENS
 ;;PARKER
 ;;QUINN
 ;;REED
 ;;SMITH
 ;;TAYLOR
 ;;UPTON
 ;;VARGAS
 ;;WALKER
 ;;YOUNG
 ;;ZAMORA
 ;;ALLEN
 ;;BROWN
 ;;CLARK
 ;;DIAZ
 ;;EVANS
 ;;FOSTER
 ;;GREEN
 ;;HILL
 ;;JONES
 ;;KELLY
 ;;LEWIS
 ;;MOORE
 ;;NASH
 ;;ORTIZ
 ;;PRICE
 ;;RIVERA
 ;;SCOTT
 ;;TURNER
 ;;VEGA
 ;;WHITE
 ;;WOOD
 ;;BAILEY
 ;;COOPER
 ;;DAWSON
 ;;FLORES
 ;;GORDON
 ;;HUNT
 ;;JAMES
 ;;LANE
 ;;MASON
 ;;NAVARRO
 ;;PERRY
 ;;ROSS
 ;;STONE
 ;;WEBB
 ; Given names of the demo patients.
FIRST ;
 ;;ANNA
 ;;BETTY
 ;;CAROL
 ;;DIANA
 ;;EMMA
 ;;FAITH
 ;;GRACE
 ;;HELEN
 ;;IRENE
 ;;JANE
 ;;KATE
 ;;LAURA
 ;;MARY
 ;;NORA
 ;;OLIVIA
 ;;PAULA
 ;;ROSE
 ;;SARAH
 ;;TINA
 ;;VERA
 ;;WENDY
 ;;AMY
 ;;BRENDA
 ;;CLARA
 ;;DORIS
 ;;ELLEN
 ;;FRAN
 ;;GINA
 ;;HOPE
 ;;IDA
 ;;JOY
 ;;LILY
 ;;MAE
 ;;NINA
 ;;PAM
 ;;RUBY
 ;;SUE
 ;;TESS
 ;;VIOLA
 ;;ZOE
