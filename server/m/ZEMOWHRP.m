ZEMOWHRP ;WHMR - report types, report generation, input checks and long lists
 ;;1.0
 ; Report types are the lines under TYPES: number^name^^^discard criteria flag^panel.
 ; Report lines are built by the routines ZEMOWHRPA, ZEMOWHRPB and ZEMOWHRPC; large
 ; intermediate data is staged in ^ZEMOWHX($job), which each run clears before and after.
 quit
 ;
 ; ZEMOWHRP LISTRPTS: one report type line per report type, in display order.
LISTRPTS(RESULT) ;
 new i,line
 kill RESULT
 for i=1:1 set line=$piece($text(TYPES+i),";;",2) quit:line=""  set RESULT(i)=line
 quit
 ;
 ; ZEMOWHRP LISTRPDS: the description lines of report type number type.
LISTRPDS(RESULT,type) ;
 new i,line,n
 kill RESULT
 set n=0
 for i=1:1 set line=$piece($text(DESC+i),";;",2) quit:line=""  if $piece(line,"^")=type set n=n+1,RESULT(n)=$piece(line,"^",2,99)
 if 'n set RESULT(1)="No description is available for report type "_type_"."
 quit
 ;
 ; Returns the report type line of number type, or "".
TYPE(type) ;
 new i,line
 for i=1:1 set line=$piece($text(TYPES+i),";;",2) quit:line=""  quit:$piece(line,"^")=type
 quit line
 ;
 ; ZEMOWHRP GETRPT: the report of type number type for the criteria of list P; unlimited is
 ; the page-length flag ("1": one page of unlimited length).
GETRPT(RESULT,type,P,unlimited) ;
 new line
 kill RESULT
 set line=$$TYPE($get(type))
 if line="" do REFUSE^ZEMOWHDI($$TEXT^ZEMOWHER("BADRPT")_" "_$get(type)) quit
 set unlimited=$get(unlimited)
 ; An error leaves no staged rows behind; it then goes on to the caller's trap.
 new $etrap
 set $etrap="kill ^ZEMOWHX($job)"
 kill ^ZEMOWHX($job)
 if type=1 do AGE^ZEMOWHRPA(.RESULT,.P,unlimited)
 if type=2 do COMM^ZEMOWHRPA(.RESULT,.P,unlimited)
 if type=3 do REG^ZEMOWHRPB(.RESULT,.P,unlimited)
 if type=4 do CMP^ZEMOWHRPB(.RESULT,.P,unlimited)
 if type=5 do PASTDUE^ZEMOWHRPC(.RESULT,.P,unlimited)
 if type=6 do GR^ZEMOWHGR(.RESULT,.P,unlimited)
 if type=7 do CMGR^ZEMOWHRPC(.RESULT,.P,unlimited)
 if type=8 do PTYPE^ZEMOWHRPA(.RESULT,.P,unlimited)
 kill ^ZEMOWHX($job)
 quit
 ;
 ; ZEMOWHRP PREPRPT: makes the writes to clinical data that belong to a request for report
 ; type with the criteria P, when it arrives and before its job runs, perhaps on a secondary,
 ; which cannot make them (general retrieval records its definition's use). RESULT "1" when
 ; the report itself then only reads clinical data, so a secondary may make it; "0" when it
 ; writes some as it runs (the register report asked to save a snapshot) or type is unknown.
PREPRPT(RESULT,type,P,unlimited) ;
 new C
 set RESULT="0"
 if $$TYPE($get(type))="" quit
 if type=3,$get(P("BWA"))="1" quit
 if type=6,$$CRIT^ZEMOWHGR(.P,.C)="" do USE^ZEMOWHR3(C("ien"))
 set RESULT="1"
 quit
 ;
 ; ZEMOWHRP VALAGERG: "1" when text is a valid list of age groups ("15-29,30-39"), else "0".
VALAGERG(RESULT,text) ;
 new g
 set RESULT=$select($$AGEGRPS^ZEMOWHRU($get(text),.g):"1",1:"0")
 quit
 ;
 ; ZEMOWHRP VALNUMRG: "1" when text is a numeric range "nnn-nnn" (low not above high) or one
 ; number (a range of one).
VALNUMRG(RESULT,text) ;
 set RESULT=$select($$NUMRG($get(text)):"1",1:"0")
 quit
 ;
 ; ZEMOWHRP VALTXTRG: "1" when text is a text range "text:text" (first not after second) or
 ; one text (a range of one).
VALTXTRG(RESULT,text) ;
 set RESULT=$select($$TXTRG($get(text)):"1",1:"0")
 quit
 ;
 ; ZEMOWHRP CHKRANGE: checks text as a range of kind ("A" age groups, "N" numeric, "F" text)
 ; as VALAGERG, VALNUMRG and VALTXTRG do. RESULT "1", or "0^fault^reason^rule": the fault is
 ; "reversed" (the ends or an age group in the wrong order) or "format" (anything else), the
 ; reason says what is wrong, the rule gives the format of the kind. None holds "^".
CHKRANGE(RESULT,kind,text) ;
 new err,fault,g,hi,lo
 set kind=$get(kind),text=$get(text),fault=""
 if kind'="A",kind'="N",kind'="F" set RESULT="0^format^"_$$TEXT^ZEMOWHER("RGKIND")_"^" quit
 if kind="A" set err=$$AGEWHY^ZEMOWHRU(text,.g,.fault)
 if kind'="A" set err=$select($length(text)>$$MAXLEN^ZEMOWHR3():$$TEXT^ZEMOWHER("RGLONG"),1:$$RANGE(kind,text,.lo,.hi,.fault))
 if err="" set RESULT="1" quit
 set RESULT="0^"_$select(fault="":"format",1:fault)_"^"_$translate(err,"^","?")_"^"_$$TEXT^ZEMOWHER("RULE"_kind)
 quit
 ;
 ; Returns 1 when x is "low-high": two unsigned numbers (digits with an optional fraction),
 ; low not above high, or one such number.
NUMRG(x) ;
 new hi,lo
 quit $$RANGE("N",x,.lo,.hi)=""
 ;
 ; Returns 1 when x is "first:second": two texts without "^", first not after second in
 ; collating order, letter case ignored (as the report's screen compares them), or one text.
TXTRG(x) ;
 new hi,lo
 quit $$RANGE("F",x,.lo,.hi)=""
 ;
 ; Reads x as a range of kind "N" (numbers, "-") or "F" (texts, ":") into lo and hi: one
 ; value is a range of one. Returns "" or what is wrong; fault (when passed) is then
 ; "reversed" for ends in the wrong order. The report's screens read their filed values
 ; here, so they take exactly what the checks take.
RANGE(kind,x,lo,hi,fault) ;
 new a,b,sep
 set (lo,hi)="",sep=$select(kind="N":"-",1:":")
 if x="" quit $$TEXT^ZEMOWHER("RGEMPTY")
 if $length(x,sep)>2 quit $$TEXT^ZEMOWHER($select(kind="N":"RGHYPHENS",1:"RGCOLONS"))
 if kind="F",x["^" quit $$TEXT^ZEMOWHER("RGCARET")
 set a=$piece(x,sep),b=$select(x[sep:$piece(x,sep,2),1:a)
 if a=""!(b="") quit $$TEXT^ZEMOWHER("RGHALF")
 if kind="N" quit $$NUMPAIR(a,b,.lo,.hi,.fault)
 if $$UPPER^ZEMOWHRU(a)]]$$UPPER^ZEMOWHRU(b) set fault="reversed" quit $$TEXT^ZEMOWHER("RGREVERSED")_" """_a_""" comes after """_b_"""."
 set lo=a,hi=b
 quit ""
 ;
 ; The numeric range of ends a and b into lo and hi; returns "" or what is wrong.
NUMPAIR(a,b,lo,hi,fault) ;
 if '$$UNUM(a)!'$$UNUM(b) quit $$TEXT^ZEMOWHER("RGNOTNUM")
 if +a>+b set fault="reversed" quit $$TEXT^ZEMOWHER("RGREVERSED")_" "_a_" is above "_b_"."
 set lo=+a,hi=+b
 quit ""
 ;
 ; Returns 1 when x is an unsigned number: digits with an optional fraction (at most 15 and 6
 ; digits), or a fraction alone. The length is checked before the pattern.
UNUM(x) ;
 if $length(x)>22 quit 0
 quit (x?1.15N.1(1"."1.6N))!(x?1"."1.6N)
 ;
 ; ZEMOWHRP SRCLIST: a page of at most count lines "ien^name" of file (a number), in name
 ; order, after start for direction 1 and before it for -1, walked in the "B" index. An
 ; empty start begins at an end of the file: the first page forwards, the last backwards.
SRCLIST(RESULT,file,start,dir,count) ;
 new err
 kill RESULT
 set err=$$PAGEARGS($get(start),$get(dir),$get(count))
 if err="",'$$LONGLIST^ZEMOWHFM($get(file)) set err=$$TEXT^ZEMOWHER("NOLONGLIST")_" "_$get(file)
 if err'="" do REFUSE^ZEMOWHDI(err) quit
 do PAGE(.RESULT,+file,start,dir,count,0)
 quit
 ;
 ; ZEMOWHRP SNAPLIST: a page of snapshot lines "ien^date^description" as SRCLIST pages.
SNAPLIST(RESULT,start,dir,count) ;
 new err
 kill RESULT
 set err=$$PAGEARGS($get(start),$get(dir),$get(count))
 if err'="" do REFUSE^ZEMOWHDI(err) quit
 do PAGE(.RESULT,9002086.71,start,dir,count,1)
 quit
 ;
 ; Returns "" when the page arguments are valid, else the reason.
PAGEARGS(start,dir,count) ;
 if dir'=1,dir'=-1 quit $$TEXT^ZEMOWHER("BADDIR")
 if '$$WHOLE^ZEMOWHRU(count,4)!(count<1)!(count>1000) quit $$TEXT^ZEMOWHER("BADPAGECOUNT")
 if $length(start)>200 quit $$TEXT^ZEMOWHER("LONGSTART")
 quit ""
 ;
 ; Fills RESULT with the page of file; snap makes snapshot lines.
PAGE(RESULT,file,start,dir,count,snap) ;
 new i,ien,n,name,rev,x
 set n=0,name=start
 for  set name=$order(^ZEMO(file,"B",name),dir) quit:name=""  do  quit:n'<count
 . set ien="" for  set ien=$order(^ZEMO(file,"B",name,ien),dir) quit:ien=""  do  quit:n'<count
 . . set x=$get(^ZEMO(file,ien,0))
 . . if x="" quit
 . . set n=n+1,rev(n)=ien_"^"_$select(snap:$$FMTE^ZEMOWHRU($piece(x,"^",2))_"^"_$piece(x,"^",3),1:$piece(x,"^"))
 for i=1:1:n set RESULT(i)=rev($select(dir=1:i,1:n-i+1))
 quit
 ;
 ; Report types: number^name^^^discard criteria flag^criteria panel.
TYPES ;
 ;;1^Procedure Statistics by Age Group^^^0^frCriteria1
 ;;2^Procedures by Community^^^0^frCriteria1
 ;;3^Women's Health Register Snapshot^^^1^frCriteria2
 ;;4^Register Snapshot Comparison^^^0^frCriteria3
 ;;5^Past Due Treatment Needs^^^0^frCriteria4
 ;;6^General Retrieval^^^0^frCriteria5
 ;;7^Case Manager Workload^^^0^noCriteria
 ;;8^Procedure Type Summary^^^0^noCriteria
 ;;
 ; Descriptions: report type number^line.
DESC ;
 ;;1^Counts the procedures done in a date range, one row per procedure type and
 ;;1^one column per age group (the patient's age on the day of the procedure).
 ;;1^Criteria: the date range, optional age groups (without them the columns
 ;;1^cover all ages), the procedures and the communities to include.
 ;;2^Counts the procedures done in a date range for each community, one row per
 ;;2^procedure type with its normal, abnormal, unsatisfactory and pending results.
 ;;2^Criteria: the date range, optional age groups, procedures and communities.
 ;;3^Counts the patients of the register per community: patients, pregnant
 ;;3^patients, patients with a history of abnormal results, open treatment needs
 ;;3^and needs past due today.
 ;;3^Criteria: whether to save the counts as a snapshot for later comparison.
 ;;3^The criteria are discarded after each run so that no snapshot is saved twice.
 ;;4^Shows a saved register snapshot beside the counts of today, per community.
 ;;4^Criteria: the snapshot to compare.
 ;;5^Lists the open treatment needs whose due date lies before the past due date,
 ;;5^by date delinquent (earliest first) or by patient name.
 ;;5^Criteria: whether to include needs not yet determined, the past due date,
 ;;5^the order of the listing, communities and case managers.
 ;;6^Lists or counts patients or procedures by a report definition built from
 ;;6^screen criteria, print fields and a sort field, which may be saved for reuse.
 ;;7^Counts each case manager's patients, pregnant patients, open treatment needs
 ;;7^and needs past due today. No criteria.
 ;;8^Counts all procedures by procedure type and result, with their open
 ;;8^treatment needs. No criteria.
 ;;
