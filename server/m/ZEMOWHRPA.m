ZEMOWHRPA ;WHMR - procedure reports: by age group, by community, by procedure type
 ;;1.0
 ; Criteria (list P): P("BWBEGDT"), P("BWENDDT") FileMan dates; P("BWAGRG") age groups or
 ; "1" for no age restriction; P("BWARR",id) procedures and P("BWCC",id) communities, the
 ; id "ALL" choosing every entry. Procedures are found through the date index "D".
 quit
 ;
 ; Default age columns when the ages are not restricted (they cover every age).
ALLAGES() quit "0-14,15-24,25-34,35-44,45-54,55-64,65-150"
 ;
 ; Reads the criteria of the date range panel into C; returns "" or the reason they are bad.
CRIT(P,C) ;
 new b,e,g
 kill C
 set b=$get(P("BWBEGDT")),e=$get(P("BWENDDT"))
 if '$$VALIDFM^ZEMOWHRU(b)!'$$VALIDFM^ZEMOWHRU(e) quit $$TEXT^ZEMOWHER("BADRANGE")
 if b\1>(e\1) quit $$TEXT^ZEMOWHER("BEGINAFTER")
 set C("beg")=b\1,C("end")=e\1
 set g=$get(P("BWAGRG"),"1")
 set C("ages")=$select(g="1"!(g=""):"",1:g)
 set C("ng")=$$AGEGRPS^ZEMOWHRU($select(C("ages")="":$$ALLAGES(),1:g),.g)
 if 'C("ng") quit $$TEXT^ZEMOWHER("BADAGES")_" "_C("ages")
 merge C("g")=g
 if '$$LISTGET^ZEMOWHRU(.P,"BWARR",9002086.2,.g) quit $$TEXT^ZEMOWHER("BADPROCS")
 merge C("proc")=g
 if '$$LISTGET^ZEMOWHRU(.P,"BWCC",9999999.05,.g) quit $$TEXT^ZEMOWHER("BADCOMMS")
 merge C("comm")=g
 quit ""
 ;
 ; Writes the criteria lines of C.
CRITLINES(RESULT,R,C) ;
 new p,c
 merge p=C("proc"),c=C("comm")
 do LINE^ZEMOWHRU(.RESULT,.R,"Procedure dates: "_$$FMTE^ZEMOWHRU(C("beg"))_" to "_$$FMTE^ZEMOWHRU(C("end")))
 do LINE^ZEMOWHRU(.RESULT,.R,"Age groups: "_$select(C("ages")="":"no age restriction",1:C("ages")))
 do LINEW^ZEMOWHRU(.RESULT,.R,"Procedures: ",$$LISTNAMES^ZEMOWHRU(.p,9002086.2,"All Procedures"))
 do LINEW^ZEMOWHRU(.RESULT,.R,"Communities: ",$$LISTNAMES^ZEMOWHRU(.c,9999999.05,"All Communities"))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 quit
 ;
 ; Writes a report that explains why it could not be made.
BADCRIT(RESULT,R,why) ;
 do NOREPORT^ZEMOWHRU(.RESULT,.R,why)
 quit
 ;
 ; Walks the procedures of the criteria C, counting those they choose into T: by type and
 ; age group (mode "age") or by community, type and result, and marking their patients in
 ; pats (as MARK^ZEMOWHRU does, here without a call). Its progress is the days of the range
 ; walked, of those between the first and last dates it meets. Returns 0 when cancelled.
WALK(C,T,mode,pats) ;
 new age,allc,allp,comm,d,g,h0,hi,i,ien,k,lo,ng,pat,ptot,s,type,x,y
 set d=C("beg")-.0000001,k=0,ng=C("ng")
 set ptot=$$IXDAYS^ZEMOWHRU("D",d,C("end")+1,.h0)
 set allp=$data(C("proc","ALL"))!($data(C("proc"))<10),allc=$data(C("comm","ALL"))!($data(C("comm"))<10)
 for i=1:1:ng set lo(i)=$piece(C("g",i),"^"),hi(i)=$piece(C("g",i),"^",2)
 for  set d=$order(^ZEMO(9002086.1,"D",d)) quit:d=""  quit:d\1>C("end")  do  quit:k<0
 . set ien="" for  set ien=$order(^ZEMO(9002086.1,"D",d,ien)) quit:ien=""  do  quit:k<0
 . . set k=k+1 if k#500=0,$$TICK^ZEMOWHRU($select(h0="":k,1:$$FMTH^ZEMOWHRU(d)-h0),ptot) set k=-1 quit
 . . set x=$get(^ZEMO(9002086.1,ien,0)) quit:x=""
 . . set type=$piece(x,"^",2)
 . . if 'allp,'$data(C("proc",type)) quit
 . . set y=$get(^ZEMO(2,+x,0)) quit:y=""
 . . set comm=$piece(y,"^",5)
 . . if 'allc,'$data(C("comm",comm)) quit
 . . set age=d\1-$piece(y,"^",3)\10000,g=0
 . . for i=1:1:ng if age'<lo(i),age'>hi(i) set g=i quit
 . . if 'g quit
 . . set pat=+x if pat'?1.15N do MARK^ZEMOWHRU(.pats,pat)
 . . if pat?1.15N set s=$get(pats(pat\512)),pats(pat\512)=$zbitset($select(s="":$zbitstr(512,0),1:s),pat#512+1,1)
 . . if mode="age",$increment(T(type,g)),$increment(T(type)) quit
 . . if $increment(T(comm,type)),$increment(T(comm,type,$piece(x,"^",4)))
 quit k'<0
 ;
 ; Report 1: procedures per procedure type and age group.
AGE(RESULT,P,unlimited) ;
 new C,R,T,err,g,h,i,line,pats,tot,type,name,gt
 do RSTART^ZEMOWHRU(.RESULT,.R,"PROCEDURE STATISTICS BY AGE GROUP",unlimited)
 set err=$$CRIT(.P,.C)
 if err'="" do BADCRIT(.RESULT,.R,err) quit
 do CRITLINES(.RESULT,.R,.C)
 if '$$WALK(.C,.T,"age",.pats) do RCANCEL^ZEMOWHRU(.RESULT) quit
 set h(1)=$$LJ^ZEMOWHRU("Procedure",24)
 for g=1:1:C("ng") set h(1)=h(1)_$justify($translate(C("g",g),"^","-"),8)
 set h(1)=h(1)_$justify("Total",8)
 set h(2)=$translate($justify("",$length(h(1)))," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 set line="Procedure" for g=1:1:C("ng") set line=line_","_$translate(C("g",g),"^","-")
 do TCOLS^ZEMOWHRU(line_",Total")
 set name="",gt=0
 for  set name=$order(^ZEMO(9002086.2,"B",name)) quit:name=""  set type="" for  set type=$order(^ZEMO(9002086.2,"B",name,type)) quit:type=""  do
 . if '$data(C("proc","ALL")),$data(C("proc"))>1,'$data(C("proc",type)) quit
 . set line=$$LJ^ZEMOWHRU(name,24)
 . for g=1:1:C("ng") set line=line_$justify(+$get(T(type,g)),8),tot(g)=$get(tot(g))+$get(T(type,g))
 . set line=line_$justify(+$get(T(type)),8),gt=gt+$get(T(type))
 . do TROW^ZEMOWHRU(name) for g=1:1:C("ng") do TVAL^ZEMOWHRU($get(T(type,g)))
 . do TVAL^ZEMOWHRU($get(T(type)))
 . do LINE^ZEMOWHRU(.RESULT,.R,line)
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 set line=$$LJ^ZEMOWHRU("TOTAL",24)
 for g=1:1:C("ng") set line=line_$justify(+$get(tot(g)),8)
 do LINE^ZEMOWHRU(.RESULT,.R,line_$justify(gt,8))
 do DISCLOSE^ZEMOWHRU(.pats)
 quit
 ;
 ; Report 2: procedures per community and procedure type, with their results.
COMM(RESULT,P,unlimited) ;
 new C,R,T,any,c,cname,err,gt,h,line,name,pats,r,sub,type
 do RSTART^ZEMOWHRU(.RESULT,.R,"PROCEDURES BY COMMUNITY",unlimited)
 set err=$$CRIT(.P,.C)
 if err'="" do BADCRIT(.RESULT,.R,err) quit
 do CRITLINES(.RESULT,.R,.C)
 if '$$WALK(.C,.T,"comm",.pats) do RCANCEL^ZEMOWHRU(.RESULT) quit
 set h(1)=$$LJ^ZEMOWHRU("Community / Procedure",32)_$justify("Total",8)_$justify("Normal",8)_$justify("Abnorm",8)_$justify("Unsat",8)_$justify("Pending",8)
 set h(2)=$translate($justify("",$length(h(1)))," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 do TCOLS^ZEMOWHRU("Community,Total,Normal,Abnorm,Unsat,Pending")
 set cname="" kill gt
 for  set cname=$order(^ZEMO(9999999.05,"B",cname)) quit:cname=""  set c="" for  set c=$order(^ZEMO(9999999.05,"B",cname,c)) quit:c=""  do
 . if '$data(C("comm","ALL")),$data(C("comm"))>1,'$data(C("comm",c)) quit
 . do LINE^ZEMOWHRU(.RESULT,.R,cname),RSECT^ZEMOWHRU(.R,cname)
 . kill sub set any=0
 . set name="" for  set name=$order(^ZEMO(9002086.2,"B",name)) quit:name=""  set type="" for  set type=$order(^ZEMO(9002086.2,"B",name,type)) quit:type=""  do
 . . if '$get(T(c,type)) quit
 . . set any=1
 . . do LINE^ZEMOWHRU(.RESULT,.R,$$ROW("  "_name,T(c,type),.T,c,type,.sub))
 . ; The section ends with its last line: a page break before the next heading continues none.
 . do TROW^ZEMOWHRU(cname) for r="n","N","A","U","P" do TVAL^ZEMOWHRU($get(sub(r)))
 . if 'any do LINE^ZEMOWHRU(.RESULT,.R,"  (no procedures)"),RSECT^ZEMOWHRU(.R,"") quit
 . do LINE^ZEMOWHRU(.RESULT,.R,$$TOTROW("  Community total",.sub,.gt)),RSECT^ZEMOWHRU(.R,"")
 do RSECT^ZEMOWHRU(.R,"")
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 do LINE^ZEMOWHRU(.RESULT,.R,$$TOTROW("TOTAL",.gt))
 do DISCLOSE^ZEMOWHRU(.pats)
 quit
 ;
 ; Returns a result row of label for count n and the result counts T(c,type,r); adds to sub.
ROW(label,n,T,c,type,sub) ;
 new line,r
 set line=$$LJ^ZEMOWHRU(label,32)_$justify(n,8),sub("n")=$get(sub("n"))+n
 for r="N","A","U","P" set line=line_$justify(+$get(T(c,type,r)),8),sub(r)=$get(sub(r))+$get(T(c,type,r))
 quit line
 ;
 ; Returns the total row of label from sub; adds sub into gt when given.
TOTROW(label,sub,gt) ;
 new line,r
 set line=$$LJ^ZEMOWHRU(label,32)_$justify(+$get(sub("n")),8),gt("n")=$get(gt("n"))+$get(sub("n"))
 for r="N","A","U","P" set line=line_$justify(+$get(sub(r)),8),gt(r)=$get(gt(r))+$get(sub(r))
 quit line
 ;
 ; Report 8: every procedure by procedure type and result, with open treatment needs. The
 ; counts by type, result and need status (C) are the kept counts of ZEMOWHKC, or a walk's
 ; when they were never built; the totals by type and by result, and the open needs, are
 ; summed from those counts afterwards. Every patient with a procedure on file is counted,
 ; so every one is recorded as disclosed (kept beside the counts, or walked with them).
PTYPE(RESULT,P,unlimited) ;
 new C,R,T,gt,h,i,ien,k,line,name,pats,r,s,tot,type,x
 do RSTART^ZEMOWHRU(.RESULT,.R,"PROCEDURE TYPE SUMMARY",unlimited)
 do LINE^ZEMOWHRU(.RESULT,.R,"All procedures on file.")
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 if $$CANCELED^ZEMOWHDI() do RCANCEL^ZEMOWHRU(.RESULT) quit
 ; The kept counts and the patients they count are read in one transaction: a filing
 ; changes two counts at once, and may add or remove a patient.
 tstart ():serial
 kill C,pats set s=$$BUILT^ZEMOWHKC()
 if s set k="" for  set k=$order(^ZEMOWHK("P",k)) quit:k=""  set C($piece(k,"^"),$piece(k,"^",2),$piece(k,"^",3))=^(k)
 if s do ALLPATS^ZEMOWHRU(.pats,"procs")
 tcommit
 if 's do  if k<0 do RCANCEL^ZEMOWHRU(.RESULT) quit
 . ; The cancel flag is read between runs of 500 nodes, not counted node by node.
 . set ien=0,k=0,tot=$$FILECNT^ZEMOWHRU(9002086.1)
 . for  do  quit:'ien!(k<0)
 . . if $$TICK^ZEMOWHRU(k,tot) set k=-1 quit
 . . set k=k+500
 . . for i=1:1:500 set ien=$order(^ZEMO(9002086.1,ien)) quit:'ien  set x=^(ien,0) if $increment(C($piece(x,"^",2),$piece(x,"^",4),$piece(x,"^",7)))
 set type="" for  set type=$order(C(type)) quit:type=""  set r="" for  do PTSUM(.C,.T,type,r) set r=$order(C(type,r)) quit:r=""
 set h(1)=$$LJ^ZEMOWHRU("Procedure",24)_$justify("Total",8)_$justify("Normal",8)_$justify("Abnorm",8)_$justify("Unsat",8)_$justify("Pending",8)_$justify("Open Tx",8)
 set h(2)=$translate($justify("",$length(h(1)))," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 do TCOLS^ZEMOWHRU("Procedure,Total,Normal,Abnorm,Unsat,Pending,Open Tx")
 set name=""
 for  set name=$order(^ZEMO(9002086.2,"B",name)) quit:name=""  set type="" for  set type=$order(^ZEMO(9002086.2,"B",name,type)) quit:type=""  do
 . set line=$$LJ^ZEMOWHRU(name,24)_$justify(+$get(T(type)),8),gt("n")=$get(gt("n"))+$get(T(type))
 . for r="N","A","U","P","O" set line=line_$justify(+$get(T(type,r)),8),gt(r)=$get(gt(r))+$get(T(type,r))
 . do TROW^ZEMOWHRU(name),TVAL^ZEMOWHRU($get(T(type))) for r="N","A","U","P","O" do TVAL^ZEMOWHRU($get(T(type,r)))
 . do LINE^ZEMOWHRU(.RESULT,.R,line)
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 set line=$$LJ^ZEMOWHRU("TOTAL",24)_$justify(+$get(gt("n")),8)
 for r="N","A","U","P","O" set line=line_$justify(+$get(gt(r)),8)
 do LINE^ZEMOWHRU(.RESULT,.R,line)
 if 's do ALLPATS^ZEMOWHRU(.pats,"procs")
 do DISCLOSE^ZEMOWHRU(.pats)
 quit
 ;
 ; Adds the counts of type and result r, of every need status, into the totals T; r and the
 ; status may be empty.
PTSUM(C,T,type,r) ;
 new n,s
 quit:'$data(C(type,r))
 set s="" for  do  set s=$order(C(type,r,s)) quit:s=""
 . set n=$get(C(type,r,s)) quit:'n
 . set T(type)=$get(T(type))+n,T(type,r)=$get(T(type,r))+n
 . if s="O" set T(type,"O")=$get(T(type,"O"))+n
 quit
