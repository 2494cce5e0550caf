ZEMOWHRL ;WHMR - journal sequence numbers of a replicating instance
 ;;1.0
 ; A primary's broker reads the next sequence number of its journal pool when a report is
 ; asked for; the secondary that runs the report waits until its own pool has reached the same
 ; number, so the report sees every update committed before the request.
 quit
 ;
 ; Sets out to the next journal sequence number of this instance (decimal). Returns 0, or -3
 ; with a reason in out when this instance does not replicate.
SEQNO(out) ;
 new $etrap
 set out=""
 set $etrap="set out=$$TEXT^ZEMOWHER(""NOREPL""),$ecode="""" quit -3"
 set out=$$FUNC^%HD($extract($$^%PEEKBYNAME("jnlpool_ctl_struct.jnl_seqno"),3,99))
 quit 0
 ;
 ; Waits up to ms milliseconds until this instance's next journal sequence number reaches
 ; seq. Returns 0 with out its number when it has, -4 with out its number when it has not.
WAITSEQ(seq,ms,out) ;
 new end,r
 set r=$$SEQNO(.out) if r quit r
 set end=$zut+(ms*1000)
 for  quit:out'<seq  quit:$zut>end  hang 0.002 if $$SEQNO(.out) quit
 quit $select(out'<seq:0,1:-4)
