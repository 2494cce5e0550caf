ZEMOWHGR ;WHMR - the general retrieval report: the report a definition entry describes
 ;;1.0
 ; The entry (file 9002086.88, see ZEMOWHR3) holds the screen items with their values, the
 ; print items with their widths and the sort item; the items and the data they stand for
 ; are the tables ITEMS and FIELDS of ZEMOWHR3. Criteria (list P): BWGRRPT the entry;
 ; BWGRPTVS its report type (P patients, R procedures); BWGRSALL "1" every patient, "0" the
 ; patients of the search template named BWGRSEAT; BWGRBD and BWGRED the visit dates of a
 ; procedure report (inclusive, either order); BWGRTITL a custom title ("" or "1": none);
 ; BWGRCTYP the count type (T total, S sub-counts, D detailed) and BWGRSPAG the separate
 ; page flag, each as filed in the entry when empty.
 ; Screens are ANDed; the values of one item are ORed ("ALL": any value); an empty value
 ; matches no screen; an item filed without values matches nothing; text ranges ignore
 ; letter case. Detailed rows are staged in ^ZEMOWHX($job,"gr",group,sort key,sort entry,
 ; order 1,order 2,entry) (group 1: rows with a sort value, 2: without; the sort entry is
 ; the pointed-to entry of a pointer sort, else 0, so that two entries of one name are two
 ; groups; the orders put the rows of a group by patient name and chart number, or by visit
 ; date and patient name), which is killed before, after and on cancel. Widths count
 ; characters of UTF-8 text (FIT^ZEMOWHRU): a value is cut to its column's width minus one.
 quit
 ;
 ; Report 6: the general retrieval report of the criteria P.
GR(RESULT,P,unlimited) ;
 new C,R,T,err,n,pats
 kill ^ZEMOWHX($job,"gr")
 set err=$$CRIT(.P,.C)
 do RSTART^ZEMOWHRU(.RESULT,.R,$select(err="":C("title"),1:"GENERAL RETRIEVAL REPORT"),unlimited)
 if err'="" do NOREPORT^ZEMOWHRU(.RESULT,.R,err) quit
 do USE^ZEMOWHR3(C("ien"))
 do CRITLINES(.RESULT,.R,.C)
 set n=$$WALK(.C,.T)
 if n<0 kill ^ZEMOWHX($job,"gr") do RCANCEL^ZEMOWHRU(.RESULT) quit
 if 'n do LINE^ZEMOWHRU(.RESULT,.R,"No "_C("unit")_" match the criteria.")
 if n,C("ctype")="T" do LINE^ZEMOWHRU(.RESULT,.R,"Total "_C("unit")_": "_n)
 if C("ctype")="T" do TCOLS^ZEMOWHRU(",Count"),TROW^ZEMOWHRU("Total "_C("unit")),TVAL^ZEMOWHRU(n)
 if n,C("ctype")="S" do SUBS(.RESULT,.R,.C,.T,n)
 if n,C("ctype")="D",'$$ROWS(.RESULT,.R,.C,n) kill ^ZEMOWHX($job,"gr") do RCANCEL^ZEMOWHRU(.RESULT) quit
 if n,C("ctype")="D" do DISCLOSE^ZEMOWHRU(.pats)
 if n,C("ctype")'="D" do DISCLOSE^ZEMOWHRU(.pats)
 kill ^ZEMOWHX($job,"gr")
 quit
 ;
 ; Reads the criteria P and the entry they name into C; returns "" or what is wrong.
CRIT(P,C) ;
 new err,ien,t,type,x
 kill C
 set ien=$get(P("BWGRRPT"))
 if ien="" quit $$TEXT^ZEMOWHER("GRNODEF")
 if '$$CANON^ZEMOWHRU(ien)!(ien'>0) quit $$TEXT^ZEMOWHER("GRNOTIEN")
 set x=$get(^ZEMO(9002086.88,ien,0))
 if x="" quit $$TEXT^ZEMOWHER("GRNOTON")_" "_ien
 if $piece(x,"^",9)'=$get(DUZ),$piece(x,"^",2)'="1" quit $$TEXT^ZEMOWHER("GRNOTMINE")_" "_ien
 set type=$piece(x,"^",6),C("ien")=ien,C("type")=type
 if type'="P",type'="R" quit $$TEXT^ZEMOWHER("GRNOTYPE")_" "_ien
 set C("unit")=$select(type="P":"patients",1:"procedures")
 set t=$get(P("BWGRPTVS"))
 if t'="",t'=type quit $$TEXT^ZEMOWHER("GRBADTYPE")_" "_C("unit")
 set t=$get(P("BWGRCTYP")) set:t="" t=$piece(x,"^",5)
 if t'="T",t'="S",t'="D" quit $$TEXT^ZEMOWHER("BADCOUNTTYPE")
 set C("ctype")=t
 set t=$get(P("BWGRSPAG")) set:t="" t=$piece(x,"^",4)
 set C("spag")=(t="1")&(C("ctype")="D")
 set t=$get(P("BWGRTITL")) set:t="1" t=""
 if $length(t)>200 quit $$TEXT^ZEMOWHER("GRLONGTITLE")
 set:t="" t=$piece(x,"^",3) set:t="" t="GENERAL RETRIEVAL REPORT"
 set C("title")=t,C("today")=$$TODAY^ZEMOWHRU()
 if type="R" set err=$$DATES(.P,.C) if err'="" quit err
 set err=$$TEMPLATE(.P,.C) if err'="" quit err
 set err=$$SCREENS(ien,.C) if err'="" quit err
 if C("ctype")="D" set err=$$PRINTS(ien,.C) if err'="" quit err
 if C("ctype")'="T" set err=$$SORT(x,.C) if err'="" quit err
 quit ""
 ;
 ; Reads the visit date range of P into C("beg") and C("end"); returns "" or what is wrong.
DATES(P,C) ;
 new b,e
 set b=$get(P("BWGRBD")),e=$get(P("BWGRED"))
 if '$$VALIDFM^ZEMOWHRU(b)!'$$VALIDFM^ZEMOWHRU(e) quit $$TEXT^ZEMOWHER("GRBADDATES")
 set b=b\1,e=e\1
 set C("beg")=$select(b>e:e,1:b),C("end")=$select(b>e:b,1:e)
 quit ""
 ;
 ; Reads the patient search template of P into C("tmpl") (its entry, "" for every patient)
 ; and C("tname"); returns "" or what is wrong.
TEMPLATE(P,C) ;
 new all,f,name,t,found
 set C("tmpl")="",C("tname")=""
 set all=$get(P("BWGRSALL"))
 if all'="0",all'="1",all'="" quit $$TEXT^ZEMOWHER("GRBADALL")
 if all'="0" quit ""
 set name=$get(P("BWGRSEAT"))
 if name="" quit $$TEXT^ZEMOWHER("GRNOTMPL")
 if $length(name)>200 quit $$TEXT^ZEMOWHER("GRLONGTMPL")
 set t="",found=""
 for  set t=$order(^ZEMO(.401,"B",name,t)) quit:t=""  set found=t,f=$piece($get(^ZEMO(.401,t,0)),"^",4) if f=2!(f=9000001) quit
 if found="" quit $$TEXT^ZEMOWHER("GRNOSUCHTMPL")_" "_name
 if t="" quit $$TEXT^ZEMOWHER("GRNOTPAT")_" "_name
 set C("tmpl")=t,C("tname")=name
 quit ""
 ;
 ; Returns the data of item definition def (from ITEM^ZEMOWHR3) in C(node,i): "src" 1
 ; patient field, 2 procedure field, 3 age, 4 latest result; "pc" its piece; "dt" its type
 ; letter; "arg" the file pointed to or the codes (also as C("code",i,code)=name). Returns
 ; "" or what is wrong.
DATA(def,node,i,C) ;
 new c,f,j,src,t
 set f=$$FIELD^ZEMOWHR3($piece(def,"^",4))
 set src=$piece(f,"^",2),t=$piece(f,"^",3)
 if src="" quit $$TEXT^ZEMOWHER("GRNOTAPPLY")_" "_$piece(def,"^",2)
 set C(node,i,"src")=$select(src="AGE":3,src="LASTRES":4,$piece(src,":")=2:1,1:2)
 set C(node,i,"pc")=$select(src[":":$piece(src,":",2)*100,1:0)
 set C(node,i,"dt")=$extract(t),C(node,i,"arg")=$extract(t,2,$length(t))
 if $extract(t)="S" for j=1:1:$length(t,";") set c=$piece($extract(t,2,$length(t)),";",j) set:c'="" C(node,i,"code",$piece(c,":"))=$piece(c,":",2)
 quit ""
 ;
 ; Reads the screen items of entry ien into C("s",i), in the order of their names, and
 ; C("ns"); returns "" or what is wrong.
SCREENS(ien,C) ;
 new def,err,item,k,kind,n,name,o,seq
 set seq=0,err=""
 for  set seq=$order(^ZEMO(9002086.88,ien,"S",seq)) quit:'seq  do  quit:err'=""
 . set item=$get(^ZEMO(9002086.88,ien,"S",seq))
 . set def=$$ITEM^ZEMOWHR3("S",item,C("type"))
 . if def="" set err=$$TEXT^ZEMOWHER("GRSCREEN")_" "_item quit
 . set name=$piece(def,"^",2),o($$UPPER^ZEMOWHRU(name),name,seq)=def
 set n=0
 set k="" for  set k=$order(o(k)) quit:k=""  set name="" for  set name=$order(o(k,name)) quit:name=""  set seq="" for  set seq=$order(o(k,name,seq)) quit:seq=""  do  quit:err'=""
 . set def=o(k,name,seq),n=n+1,C("s",n)=$piece(def,"^"),C("s",n,"name")=name
 . set kind=$extract($piece(def,"^",3))
 . if kind="X" set err=$$TEXT^ZEMOWHER("GRNOTAPPLY")_" "_name quit
 . set err=$$DATA(def,"s",n,.C) quit:err'=""
 . set C("s",n,"k")=$select("QR"[kind:"L",kind="Y"!(kind="J"):"B",1:kind)
 . set err=$$VALUES(ien,seq,kind,n,.C)
 set C("ns")=n
 quit err
 ;
 ; Reads the values of the screen item at seq of entry ien (value kind kind) into C("s",n):
 ; "lo" and "hi" of a range (the wanted 1 or 0 of a yes/no item in "lo"; a text range also
 ; in capitals as "ulo" and "uhi"), "v",value of a
 ; list, "o",key the values in the order filed, and "all"; "none" (and C("none")) when no
 ; value is filed. Returns "" or what is wrong.
VALUES(ien,seq,kind,n,C) ;
 new b,e,k,v,bad
 set C("s",n,"all")=0,bad=$$TEXT^ZEMOWHER("GRBADVAL")_" "_C("s",n,"name")
 if $data(^ZEMO(9002086.88,ien,"S",seq,1))<10 set C("s",n,"none")=1,C("none")=1 quit ""
 set v=$get(^ZEMO(9002086.88,ien,"S",seq,1,$order(^ZEMO(9002086.88,ien,"S",seq,1,""))))
 if kind="D" do  quit $select(b="":bad,1:"")
 . set b=$piece(v,"^"),e=$piece(v,"^",2)
 . if '$$VALIDFM^ZEMOWHRU(b)!'$$VALIDFM^ZEMOWHRU(e) set b="" quit
 . set b=b\1,e=e\1,C("s",n,"lo")=$select(b>e:e,1:b),C("s",n,"hi")=$select(b>e:b,1:e)
 ; A range is read as the checks read it: one value is a range of one ("50" is 50-50).
 if kind="N"!(kind="F") quit:$$RANGE^ZEMOWHRP(kind,v,.b,.e)'="" bad  set C("s",n,"lo")=b,C("s",n,"hi")=e quit:kind="N" ""
 if kind="F" set C("s",n,"ulo")=$$UPPER^ZEMOWHRU(b),C("s",n,"uhi")=$$UPPER^ZEMOWHRU(e) quit ""
 if kind="J" quit:v'="1" bad  set C("s",n,"lo")=1 quit ""
 if kind="Y" quit:v'="1"&(v'="0") bad  set C("s",n,"lo")=+v quit ""
 set k=""
 for  set k=$order(^ZEMO(9002086.88,ien,"S",seq,1,k)) quit:k=""  set v=^(k) do
 . set C("s",n,"o",k)=v
 . if v="ALL" set C("s",n,"all")=1 quit
 . if v'="",$length(v)<200 set C("s",n,"v",v)=""
 quit ""
 ;
 ; Reads the print items of entry ien into C("p",i) in the order they print (PORDER^ZEMOWHR3:
 ; the user's order, else by name), with C("np") and the total width C("tw"); returns "" or
 ; what is wrong.
PRINTS(ien,C) ;
 new def,err,i,item,n,o,w,x
 set err="",n=0,C("tw")=2
 do PORDER^ZEMOWHR3(ien,C("type"),.o)
 for i=1:1 quit:'$data(o(i))  do  quit:err'=""
 . set x=$get(^ZEMO(9002086.88,ien,"P",+o(i))),item=$piece(x,"^"),w=$piece(x,"^",2)
 . set def=$$ITEM^ZEMOWHR3("P",item,C("type"))
 . if def="" set err=$$TEXT^ZEMOWHER("GRPRINT")_" "_item quit
 . if '$$WHOLE^ZEMOWHRU(w,3)!(w<1) set err=$$TEXT^ZEMOWHER("GRWIDTH")_" "_$piece(def,"^",2) quit
 . set n=n+1,C("p",n)=$piece(def,"^"),C("p",n,"name")=$piece(def,"^",2)
 . set C("p",n,"w")=+w,C("tw")=C("tw")+C("p",n,"w")
 . set err=$$DATA(def,"p",n,.C)
 if err'="" quit err
 if 'n quit $$TEXT^ZEMOWHER("GRNOPRINT")
 set C("np")=n
 quit ""
 ;
 ; Reads the sort item of the entry whose zero node is x into C("r",1); returns "" or what
 ; is wrong.
SORT(x,C) ;
 new def
 if $piece(x,"^",7)="" quit $$TEXT^ZEMOWHER("GRNOSORT")
 set def=$$ITEM^ZEMOWHR3("R",$piece(x,"^",7),C("type"))
 if def="" quit $$TEXT^ZEMOWHER("GRSORT")_" "_$piece(x,"^",7)
 set C("r",1)=$piece(def,"^"),C("r",1,"name")=$piece(def,"^",2)
 quit $$DATA(def,"r",1,.C)
 ;
 ; Writes the criteria lines: the request, then the definition in the words of its summary.
CRITLINES(RESULT,R,C) ;
 new i,j,line,t
 do LINE^ZEMOWHRU(.RESULT,.R,"Report type: List or Count WH "_$select(C("type")="P":"Patients",1:"Procedures"))
 if C("tmpl")="" do LINE^ZEMOWHRU(.RESULT,.R,"Search All WH "_$select(C("type")="P":"Patients",1:"Procedures"))
 if C("tmpl")'="" do LINEW^ZEMOWHRU(.RESULT,.R,"Patient search template: ",C("tname"))
 if C("type")="R" do LINE^ZEMOWHRU(.RESULT,.R,"Visit dates: "_$$FMTE^ZEMOWHRU(C("beg"))_" to "_$$FMTE^ZEMOWHRU(C("end")))
 do LINE^ZEMOWHRU(.RESULT,.R,"Count type: "_$select(C("ctype")="T":"Total Count Only",C("ctype")="S":"Sub-counts and Total Count",1:"Detailed")_$select(C("spag"):", separate page for each sort value",1:""))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 do LINE^ZEMOWHRU(.RESULT,.R,"Selection Criteria:")
 if 'C("ns") do LINE^ZEMOWHRU(.RESULT,.R,"   No Selection Criteria entered!")
 for i=1:1:C("ns") do
 . do LINEW^ZEMOWHRU(.RESULT,.R,"   ",C("s",i,"name"))
 . if $get(C("s",i,"none")) do LINE^ZEMOWHRU(.RESULT,.R,"      (no values: nothing can match)") quit
 . kill t do VALTEXT(.C,i,.t)
 . for j=1:1 quit:'$data(t(j))  do LINEW^ZEMOWHRU(.RESULT,.R,"      ",t(j))
 ; Only a detailed report has an output to describe.
 if C("ctype")="D" do
 . do LINE^ZEMOWHRU(.RESULT,.R,"REPORT/OUTPUT Type:")
 . do LINE^ZEMOWHRU(.RESULT,.R,"   PRINT Items Selected:")
 . for i=1:1:C("np") do LINE^ZEMOWHRU(.RESULT,.R,"      "_C("p",i,"name")_"- column width "_C("p",i,"w"))
 . do LINE^ZEMOWHRU(.RESULT,.R,"      Total Report width (including column margins - 2 spaces):  "_C("tw"))
 do LINE^ZEMOWHRU(.RESULT,.R,"")
 if C("ctype")'="T" do
 . do LINE^ZEMOWHRU(.RESULT,.R,"SORT Item: ")
 . do LINE^ZEMOWHRU(.RESULT,.R,"   Patients will be sorted by:  "_C("r",1,"name"))
 . do LINE^ZEMOWHRU(.RESULT,.R,"")
 quit
 ;
 ; Puts the value lines of screen item i into t(1..n).
VALTEXT(C,i,t) ;
 new k,kd,n,v
 set kd=C("s",i,"k"),n=0
 if kd="D" set t(1)=$$FMTE^ZEMOWHRU(C("s",i,"lo"))_" to "_$$FMTE^ZEMOWHRU(C("s",i,"hi")) quit
 if kd="N" set t(1)=C("s",i,"lo")_"-"_C("s",i,"hi") quit
 if kd="F" set t(1)=C("s",i,"lo")_":"_C("s",i,"hi") quit
 if kd="B" set t(1)=$select(C("s",i,"lo"):"",1:"NO ")_C("s",i,"name") quit
 set k="" for  set k=$order(C("s",i,"o",k)) quit:k=""  set v=C("s",i,"o",k),n=n+1,t(n)=$select(v="ALL":C("s",i,"name"),1:$$SHOW(.C,"s",i,v))
 quit
 ;
 ; Returns the shown text of value v of the data C(node,i).
SHOW(C,node,i,v) ;
 new dt
 if v="" quit ""
 set dt=C(node,i,"dt")
 if dt="D" quit $$FMTE^ZEMOWHRU(v)
 if dt="B" quit $select(v="1":"YES",v="0":"NO",1:v)
 if dt="P" quit $$NAME^ZEMOWHRU(C(node,i,"arg"),v)
 if dt="S" quit $get(C(node,i,"code",v),v)
 quit v
 ;
 ; Walks the candidates of C, counting those the screens choose: S into T(group,key), D as
 ; rows staged in ^ZEMOWHX. Returns the count, or -1 when cancelled. The walk is the plan
 ; PLAN chooses; every plan applies every criterion, so each finds the same entries, and
 ; the rows are put in their full order when staged, so the report does not depend on it.
 ; Screens on the patient (its fields, its age, its latest result) are applied once per
 ; patient, those on the procedure once per procedure.
WALK(C,T) ;
 new age,all,beg,c,ct,cv,d,e,end,g,i,ib,id,j,k,key,lastpat,lr,mk,n,n3,n4,need,nox,np,npl,nql,ok,pat,pb,pl,plan,plr,pok,pp,pre,proc,ps,pt,ptot,pv,pw,px,q1,q1i,q1p,ql,row,rp,rs,sa,sc,sdt,sk,slo,shi,spc,sr,ssrc,sv,t,tm,today,ty,v,x,y,z
 if $get(C("none")) quit 0
 set n=0,k=0,tm=C("tmpl"),need=0,npl=0,nql=0,lastpat="",pok=0,x="",y="",age="",lr="",mk=""
 for i=1:1:C("ns") set ssrc(i)=C("s",i,"src"),spc(i)=C("s",i,"pc"),sk(i)=C("s",i,"k"),sa(i)=C("s",i,"all"),slo(i)=$get(C("s",i,"lo")),shi(i)=$get(C("s",i,"hi")) merge sv(i)=C("s",i,"v")
 for i=1:1:C("ns") if sk(i)="F" set slo(i)=C("s",i,"ulo"),shi(i)=C("s",i,"uhi")
 for i=1:1:C("ns") set need(ssrc(i))=1 if ssrc(i)=2 set nql=nql+1,ql(nql)=i
 for i=1:1:C("ns") if ssrc(i)'=2 set npl=npl+1,pl(npl)=i
 set np=$get(C("np"),0)
 for i=1:1:np set pw(i)=C("p",i,"w"),need(C("p",i,"src"))=1
 if C("ctype")'="T" set sdt=C("r",1,"dt"),need(C("r",1,"src"))=1,rs=C("r",1,"src"),rp=C("r",1,"pc")
 set z=$$CONT^ZEMOWHRU()
 for i=1:1:np set ps(i)=C("p",i,"src"),pp(i)=C("p",i,"pc"),pt(i)="DBPS"[C("p",i,"dt")&(C("p",i,"dt")'=""),pb(i)=$justify("",pw(i))
 set plan=$$PLAN(.C),C("plan")=plan,beg=$get(C("beg")),end=$get(C("end"))
 set n3=$get(need(3)),n4=$get(need(4)),ct=C("ctype"),ty=C("type")
 ; With screens on patients a procedure walk reads each patient once: it first walks the
 ; patients in entry order (read there in one run they cost a tenth of the reads between
 ; procedures) and keeps those that pass in px (pre); the date index's walk does so when the
 ; range holds more procedures than there are patients, else it reads the patient of each
 ; run of its procedures as it comes (measured: a local kept per patient met, or the walk of
 ; the patients for a range of a few weeks, cost more than those reads). A report that uses
 ; nothing of the patient does not read it (nox).
 set nox=(ct'="D")&'$get(need(1))&'n3&'n4&(tm="")
 set pre=(npl>0)&((plan="file")!((plan="date")&($$SHARE(.C)*$$FILECNT^ZEMOWHRU(9002086.1)>$$FILECNT^ZEMOWHRU(2))))
 if nox set x="",pok=1
 set today=C("today")
 ; Without a template or a latest result the screens are tested in the walk's own line.
 if pre,tm="",'n4 set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  set x=$get(^(pat,0)) set:n3 age=$select($piece(x,"^",3)="":"",1:today-$piece(x,"^",3)\10000) for j=1:1:npl set i=pl(j),v=$select(ssrc(i)=1:$piece(x,"^",spc(i)),ssrc(i)=3:age,1:lr),ok=$select(v="":0,sk(i)="L":$select(sa(i):1,1:$data(sv(i,v))#2),sk(i)="D":(v\1'<slo(i))&(v\1'>shi(i)),sk(i)="N":(v'<slo(i))&(v'>shi(i)),sk(i)="B":+v=slo(i),1:$$TXTIN($$UPPER^ZEMOWHRU(v),slo(i),shi(i))) quit:'ok  set:j=npl px(pat)=x
 if pre,(tm'="")!n4 set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  do PATSET if pok set px(pat)=x set:n4 plr(pat)=lr
 ; The progress total: the entry count of the file walked whole, else not known.
 set ptot=$select(plan="pats":$$FILECNT^ZEMOWHRU(2),plan="file":$$FILECNT^ZEMOWHRU(9002086.1),1:"")
 ; One screen on a value list of the procedure, the usual case, is tested in the walk's
 ; own line (q1); the file's walk below reads the cancel flag between runs of 500 entries.
 set q1=nql=1 if q1 set i=ql(1),q1=(sk(i)="L")&'sa(i),q1i=i,q1p=spc(i)
 if plan="tmpl" set pat=0 for  set pat=$order(^ZEMO(.401,tm,1,pat)) quit:'pat  do CAND quit:k<0
 if plan="comm",$$COMMLIST(.C,.all) set cv="" for  set cv=$order(all(cv)) quit:cv=""  set pat="" for  set pat=$order(^ZEMO(2,"C",cv,pat)) quit:pat=""  do CAND quit:k<0
 if plan="pats" set pat=0 for  set pat=$order(^ZEMO(2,pat)) quit:'pat  do CAND quit:k<0
 if plan="file" set proc=0,beg=C("beg"),end=C("end") for  do  quit:'proc!(k<0)
 . if $$TICK^ZEMOWHRU(k,ptot) set k=-1 quit
 . set k=k+500
 . if pre for ib=1:1:500 set proc=$order(^ZEMO(9002086.1,proc)) quit:'proc  set y=$get(^(proc,0)),pat=+y set:pat'=lastpat lastpat=pat,pok=$data(px(pat))#2,x=$select(pok:px(pat),1:""),age=$select('n3:"",$piece(x,"^",3)="":"",1:today-$piece(x,"^",3)\10000),lr=$select(n4&pok:plr(pat),1:"") if pok,y'="" set d=$piece(y,"^",3)\1 if d'<beg,d'>end do:'q1 PROCT if q1,$data(sv(q1i,$piece(y,"^",q1p)))#2 set id=proc do COUNT
 . if 'pre for ib=1:1:500 set proc=$order(^ZEMO(9002086.1,proc)) quit:'proc  set y=$get(^(proc,0)),pat=+y do:pat'=lastpat PATGET if pok,y'="" set d=$piece(y,"^",3)\1 if d'<beg,d'>end do:'q1 PROCT if q1,$data(sv(q1i,$piece(y,"^",q1p)))#2 set id=proc do COUNT
 if plan="date" set d=C("beg")-.0000001,end=C("end") for  set d=$order(^ZEMO(9002086.1,"D",d)) quit:d=""  quit:d\1>end  do  quit:k<0
 . set proc="" for  set proc=$order(^ZEMO(9002086.1,"D",d,proc)) quit:proc=""  set y=$get(^ZEMO(9002086.1,proc,0)) do PROC quit:k<0
 quit $select(k<0:-1,1:n)
 ;
 ; Returns the walk for the criteria C: "tmpl" the patients of the search template, "comm"
 ; those of the chosen communities (the index "C"), "pats" every patient (for a procedure
 ; report, then each one's procedures through the index "B"), "file" every procedure in
 ; entry order (its patient's procedures lie together), "date" the visit date index over the
 ; range. A procedure report takes the date index only for a range of less than a twelfth
 ; of the days on file: read at random it costs about ten times the file read in order
 ; (measured on 2,000,000 procedures: a range of a twentieth of the days took 0.8 times the
 ; file's walk by the index, a ninth 1.4 times, a fifth twice), which also
 ; reads each patient once (measured: even a screen on patients that leaves out two thirds
 ; of them does not make the walk by patients the faster).
 ; zgrplan, a local only tests set, forces a plan (a template or community plan where the
 ; criteria offer one; a patient report walks the patients for any other).
PLAN(C) ;
 new all,f,w
 set w=$get(zgrplan)
 if w'="" quit $select(w="tmpl"&(C("tmpl")'=""):w,w="comm"&$$COMMLIST(.C,.all):w,C("type")="P":"pats",w="pats"!(w="file"):w,1:"date")
 if C("tmpl")'="" quit "tmpl"
 if $$COMMLIST(.C,.all) quit "comm"
 if C("type")="P" quit "pats"
 set f=$$SHARE(.C)
 quit $select(f<.08:"date",1:"file")
 ;
 ; Returns the share of the days from the first visit date on file to the last that the
 ; range of C takes (0 when the index is empty).
SHARE(C) ;
 new hi,lo
 set lo=$order(^ZEMO(9002086.1,"D","")),hi=$order(^ZEMO(9002086.1,"D",""),-1)
 if lo=""!(hi="") quit 0
 set lo=$$FMTH^ZEMOWHRU(lo),hi=$$FMTH^ZEMOWHRU(hi) if lo=""!(hi="") quit 0
 quit $$FMTH^ZEMOWHRU(C("end"))-$$FMTH^ZEMOWHRU(C("beg"))+1/(hi-lo+1)
 ;
 ; Takes patient pat of a patient walk (WALK's locals): a patient report tests and counts
 ; it; a procedure report goes on to the patient's procedures in the range.
CAND ;
 set k=k+1 if k#500=0,$$TICK^ZEMOWHRU(k,ptot) set k=-1 quit
 do PATSET
 if C("type")="P" quit:x=""  quit:'pok  set id=pat,y="" do COUNT quit
 quit:'pok
 set proc="" for  set proc=$order(^ZEMO(9002086.1,"B",pat,proc)) quit:proc=""  set y=$get(^ZEMO(9002086.1,proc,0)),d=$piece(y,"^",3)\1 if d'<beg,d'>end do:'q1 PROCT if q1,$data(sv(q1i,$piece(y,"^",q1p)))#2 set id=proc do COUNT
 quit
 ;
 ; Takes procedure proc with zero node y of a procedure walk (WALK's locals): its patient is
 ; tested once for the procedures of it that come one after another.
PROC ;
 set k=k+1 if k#500=0,$$TICK^ZEMOWHRU(k,ptot) set k=-1 quit
 if y="" quit
 if +y'=lastpat set pat=+y do PATGET
 if pok do PROCT
 quit
 ;
 ; Takes patient pat of a procedure walk (WALK's locals) as PATSET does, from the patients
 ; kept (pre) or not reading it at all (nox); the file's walk after the patients takes
 ; them in its own line.
PATGET ;
 set lastpat=pat
 if nox quit
 if pre set pok=$data(px(pat))#2,x=$select(pok:px(pat),1:""),age=$select('n3:"",$piece(x,"^",3)="":"",1:today-$piece(x,"^",3)\10000),lr=$select(n4&pok:plr(pat),1:"") quit
 do PATSET
 quit
 ;
 ; Reads patient pat (WALK's locals) into x, with its age and latest result when they are
 ; used, and sets pok to 1 when the patient passes the screens on patients (and is on the
 ; search template when a procedure walk did not start from it).
PATSET ;
 set x=$get(^ZEMO(2,pat,0)),lastpat=pat,pok=0
 if tm'="",plan'="tmpl",'$data(^ZEMO(.401,tm,1,pat)) quit
 if n3 set age=$select($piece(x,"^",3)="":"",1:C("today")-$piece(x,"^",3)\10000)
 if n4 set lr=$$LASTRES(pat)
 set ok=1
 for j=1:1:npl set i=pl(j),v=$select(ssrc(i)=1:$piece(x,"^",spc(i)),ssrc(i)=3:age,1:lr),ok=$select(v="":0,sk(i)="L":$select(sa(i):1,1:$data(sv(i,v))#2),sk(i)="D":(v\1'<slo(i))&(v\1'>shi(i)),sk(i)="N":(v'<slo(i))&(v'>shi(i)),sk(i)="B":+v=slo(i),1:$$TXTIN($$UPPER^ZEMOWHRU(v),slo(i),shi(i))) quit:'ok
 set pok=ok
 quit
 ;
 ; Tests procedure proc, zero node y, of a patient that passed (WALK's locals) against the
 ; screens on procedures and counts it.
PROCT ;
 set ok=1
 for j=1:1:nql set i=ql(j),v=$piece(y,"^",spc(i)),ok=$select(v="":0,sk(i)="L":$select(sa(i):1,1:$data(sv(i,v))#2),sk(i)="D":(v\1'<slo(i))&(v\1'>shi(i)),sk(i)="N":(v'<slo(i))&(v'>shi(i)),sk(i)="B":+v=slo(i),1:$$TXTIN($$UPPER^ZEMOWHRU(v),slo(i),shi(i))) quit:'ok
 if 'ok quit
 set id=proc
 do COUNT
 quit
 ;
 ; Counts the entry that passed (WALK's locals: x the patient, y the procedure or "", id
 ; the entry): a total, a sub-count, or a row staged in its place. A value shown through a
 ; table (a date, a code, a pointer, yes or no) is shown and cut once per column and value
 ; (pv), and a sort value once (sc); other text is cut here when it is ASCII (z the
 ; continuation bytes of UTF-8), as FIT^ZEMOWHRU cuts it.
COUNT ;
 set n=n+1
 if pat'=mk set mk=pat do MARK^ZEMOWHRU(.pats,pat)
 if ct="T" quit
 set v=$select(rs=1:$piece(x,"^",rp),rs=2:$piece(y,"^",rp),rs=3:age,1:lr)
 if v="" set key=0,g=2,e=0
 if v'="" set g=1 if $data(sc("k",v)) set key=sc("k",v),e=sc("e",v)
 if v'="",'$data(sc("k",v)) set e=0,key=$select(sdt="D":v\1,sdt="N":+v,sdt="T":$$KEY(v),1:$$KEY($$SHOW(.C,"r",1,v))) set:sdt="P" e=$$KEY(v) if sdt'="T" set sc("k",v)=key,sc("e",v)=e
 if ct="S" set T(g,key,e)=$get(T(g,key,e))+1 quit
 set row="  "
 for c=1:1:np set sr=ps(c),v=$select(sr=1:$piece(x,"^",pp(c)),sr=2:$piece(y,"^",pp(c)),sr=3:age,1:lr),t=$select(pt(c):$get(pv(c,v)),$translate(v,z)=v:$extract($extract(v,1,pw(c)-1)_pb(c),1,pw(c)),1:$$FIT^ZEMOWHRU(v,pw(c))) set:t="" t=$$FIT^ZEMOWHRU($$SHOW(.C,"p",c,v),pw(c)),pv(c,v)=t set row=row_t
 set t=" "_$piece(x,"^") set:$length(t)>150 t=$$KEY(t)
 if ty="P" set ^ZEMOWHX($job,"gr",g,key,e,t,$$KEY($select($piece(x,"^",4)="":" ",1:$piece(x,"^",4))),id)=row quit
 set ^ZEMOWHX($job,"gr",g,key,e,+$piece(y,"^",3),t,id)=row
 quit
 ;
 ; Returns text v as a sort key: at most 150 bytes, whole characters only.
KEY(v) ;
 quit $$UHEAD^ZEMOWHRU(v,150)
 ;
 ; Returns the value of data source src, piece pc for the candidate of WALK's locals.
GET(src,pc) ;
 quit $select(src=1:$piece(x,"^",pc),src=2:$piece(y,"^",pc),src=3:age,1:lr)
 ;
 ; Returns 1 when a community screen with chosen communities can give the candidates
 ; through the community index; all then holds the communities.
COMMLIST(C,all) ;
 new i
 kill all
 for i=1:1:C("ns") if C("s",i,"src")=1,C("s",i,"pc")=5,C("s",i,"k")="L",'C("s",i,"all") merge all=C("s",i,"v") quit
 quit $data(all)>1
 ;
 ; Returns 1 when text v lies in the range lo:hi, where hi takes every text beginning with it
 ; (the three in capitals: the range ignores letter case).
TXTIN(v,lo,hi) ;
 if lo]]v quit 0
 if '(v]]hi) quit 1
 quit $extract(v,1,$length(hi))=hi
 ;
 ; Returns the result of the latest procedure of patient pat (the later entry of one date).
LASTRES(pat) ;
 new best,d,ien,r,y
 set best=0,r="",ien=""
 for  set ien=$order(^ZEMO(9002086.1,"B",pat,ien)) quit:ien=""  set y=$get(^ZEMO(9002086.1,ien,0)),d=+$piece(y,"^",3) if d'<best set best=d,r=$piece(y,"^",4)
 quit r
 ;
 ; Writes the sub-counts: one line per sort value with its count, then the total.
SUBS(RESULT,R,C,T,n) ;
 new e,g,h,key
 set h(1)=$$FIT^ZEMOWHRU(C("r",1,"name"),40)_$justify("Count",10),h(2)=$translate($justify("",50)," ","-")
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 for g=1,2 set key="" for  set key=$order(T(g,key)) quit:key=""  set e="" for  set e=$order(T(g,key,e)) quit:e=""  do LINE^ZEMOWHRU(.RESULT,.R,$$FIT^ZEMOWHRU($$LABEL(.C,g,key,e,$$TWO(.T,g,key)),40)_$justify(T(g,key,e),10))
 do LINE^ZEMOWHRU(.RESULT,.R,h(2))
 do LINE^ZEMOWHRU(.RESULT,.R,$$FIT^ZEMOWHRU("Total "_C("unit"),40)_$justify(n,10))
 do TCOLS^ZEMOWHRU($translate(C("r",1,"name"),",",";")_",Count")
 for g=1,2 set key="" for  set key=$order(T(g,key)) quit:key=""  set e="" for  set e=$order(T(g,key,e)) quit:e=""  do TROW^ZEMOWHRU($$LABEL(.C,g,key,e,$$TWO(.T,g,key))),TVAL^ZEMOWHRU(T(g,key,e))
 quit
 ;
 ; Returns 1 when sort key key of group g of array A (A(g,key,entry)) has two entries or more.
TWO(A,g,key) ;
 new e
 set e=$order(A(g,key,""))
 quit $order(A(g,key,e))'=""
 ;
 ; Returns the shown text of sort key key of group g, sort entry e; two the flag that other
 ; entries share its name, which the entry number then tells apart.
LABEL(C,g,key,e,two) ;
 if g=2 quit "(no value)"
 if C("r",1,"dt")="D" quit $$FMTE^ZEMOWHRU(key)
 if two quit key_" ("_e_")"
 quit key
 ;
 ; Writes the staged rows of a detailed report under a sub-heading per sort value, with the
 ; count of each and the total; when every sort value holds one row, one line under the
 ; criteria says so and the rows follow in their order without sub-headings (nor pages of
 ; their own). Returns 0 when cancelled.
ROWS(RESULT,R,C,n) ;
 new a,b,e,first,g,h,id,k,key,l,m,one,pg,sub,two
 set one=$$ONEEACH()
 if one do LINE^ZEMOWHRU(.RESULT,.R,"Each "_C("r",1,"name")_" holds one "_$select(C("type")="P":"patient",1:"procedure")_": listed without sort headings."),LINE^ZEMOWHRU(.RESULT,.R,"")
 set h(1)="  ",h(2)="  "
 for e=1:1:C("np") set h(1)=h(1)_$$FIT^ZEMOWHRU(C("p",e,"name"),C("p",e,"w")),h(2)=h(2)_$translate($justify("",C("p",e,"w")-1)," ","-")_" "
 do RHEAD^ZEMOWHRU(.RESULT,.R,.h)
 set first=1,k=0
 for g=1,2 set key="" for  set key=$order(^ZEMOWHX($job,"gr",g,key)) quit:key=""!(k<0)  set e=$order(^ZEMOWHX($job,"gr",g,key,"")),two=$order(^ZEMOWHX($job,"gr",g,key,e))'="",e="" for  set e=$order(^ZEMOWHX($job,"gr",g,key,e)) quit:e=""  do  quit:k<0
 . if one do GROUPROWS quit
 . set sub=C("r",1,"name")_": "_$$LABEL(.C,g,key,e,two)
 . if C("spag"),'first do NEWPAGE(.RESULT,.R,sub)
 . if 'C("spag")!first do RSECT^ZEMOWHRU(.R,"") do LINE^ZEMOWHRU(.RESULT,.R,sub)
 . do RSECT^ZEMOWHRU(.R,sub)
 . set first=0
 . do GROUPROWS
 . quit:k<0
 . do RSECT^ZEMOWHRU(.R,"")
 . do LINE^ZEMOWHRU(.RESULT,.R,"  Count: "_m)
 . do LINE^ZEMOWHRU(.RESULT,.R,"")
 if k<0 quit 0
 if one do LINE^ZEMOWHRU(.RESULT,.R,"")
 do LINE^ZEMOWHRU(.RESULT,.R,"Total "_C("unit")_": "_n)
 quit 1
 ;
 ; Writes the staged rows of sort group g, key, e (ROWS's locals), counting them in m and in
 ; k, which becomes -1 when the job is cancelled.
GROUPROWS ;
 set m=0,id=""
 ; Without pages the lines go straight to RESULT, R's count and page line kept in l and pg.
 if 'R("max") set l=R("n"),pg=R("page") set a="" for  set a=$order(^ZEMOWHX($job,"gr",g,key,e,a)) quit:a=""!(k<0)  set b="" for  set b=$order(^ZEMOWHX($job,"gr",g,key,e,a,b)) quit:b=""!(k<0)  set id="" for  set id=$order(^ZEMOWHX($job,"gr",g,key,e,a,b,id)) quit:id=""  set m=m+1,k=k+1,l=l+1,RESULT(l)=^(id) if k#500=0,$$CANCELED^ZEMOWHDI() set k=-1 quit
 if 'R("max") set R("n")=l,R("page")=pg+m quit
 set a="" for  set a=$order(^ZEMOWHX($job,"gr",g,key,e,a)) quit:a=""!(k<0)  set b="" for  set b=$order(^ZEMOWHX($job,"gr",g,key,e,a,b)) quit:b=""!(k<0)  set id="" for  set id=$order(^ZEMOWHX($job,"gr",g,key,e,a,b,id)) quit:id=""  set m=m+1,k=k+1 do LINE^ZEMOWHRU(.RESULT,.R,^(id)) if k#500=0,$$CANCELED^ZEMOWHDI() set k=-1 quit
 quit
 ;
 ; Returns 1 when every sort group of the staged rows holds one row; it stops at the first
 ; group of two.
ONEEACH() ;
 new a,b,e,g,id,key,one
 set one=1
 for g=1,2 quit:'one  set key="" for  set key=$order(^ZEMOWHX($job,"gr",g,key)) quit:key=""!'one  set e="" for  set e=$order(^ZEMOWHX($job,"gr",g,key,e)) quit:e=""  do  quit:'one
 . set a=$order(^ZEMOWHX($job,"gr",g,key,e,"")) if $order(^ZEMOWHX($job,"gr",g,key,e,a))'="" set one=0 quit
 . set b=$order(^ZEMOWHX($job,"gr",g,key,e,a,"")) if $order(^ZEMOWHX($job,"gr",g,key,e,a,b))'="" set one=0 quit
 . set id=$order(^ZEMOWHX($job,"gr",g,key,e,a,b,"")) if $order(^ZEMOWHX($job,"gr",g,key,e,a,b,id))'="" set one=0
 quit one
 ;
 ; Writes line x at the top of a new page (also in a report of unlimited page length).
NEWPAGE(RESULT,R,x) ;
 new max
 do RSECT^ZEMOWHRU(.R,"")
 set max=R("max"),R("max")=1,R("page")=1
 do LINE^ZEMOWHRU(.RESULT,.R,x)
 set R("max")=max
 quit
