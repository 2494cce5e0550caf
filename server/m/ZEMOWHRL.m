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
 ; The peek fails in a frame of its own: the trap returns from this one.
 set $etrap="set $ecode="""" zgoto "_$zlevel_":NOSEQNO^ZEMOWHRL"
 set out=$$FUNC^%HD($extract($$^%PEEKBYNAME("jnlpool_ctl_struct.jnl_seqno"),3,99))
 quit 0
NOSEQNO set out=$$TEXT^ZEMOWHER("NOREPL")
 quit -3
 ;
 ; The mark of this instance's clinical data as of now, which any change to it moves on: the
 ; next journal sequence number where the instance replicates, else the transaction number of
 ; the clinical region. Returns 0 with out the mark, -3 with out the reason.
CHANGES(out) ;
 new $etrap
 set out=""
 if '$$SEQNO(.out) set out="s"_out quit 0
 set $etrap="set $ecode="""" zgoto "_$zlevel_":NOCHANGE^ZEMOWHRL"
 set out="t"_$$FUNC^%HD($extract($$^%PEEKBYNAME("sgmnt_data.trans_hist.curr_tn",$view("REGION","^ZEMO")),3,99))
 quit 0
NOCHANGE set out=$$TEXT^ZEMOWHER("NOREPL")
 quit -3
 ;
 ; Waits up to ms milliseconds until this instance's next journal sequence number reaches
 ; seq. Returns 0 with out its number when it has, -4 with out its number when it has not.
WAITSEQ(seq,ms,out) ;
 new end,r
 set r=$$SEQNO(.out) if r quit r
 set end=$zut+(ms*1000)
 for  quit:out'<seq  quit:$zut>end  hang 0.002 if $$SEQNO(.out) quit
 quit $select(out'<seq:0,1:-4)
 ;
 ; Returns 1 when this instance is a secondary, whose replicated data only its update process
 ; may change (GT.M refuses anyone else with SCNDDBNOUPD), else 0.
SECONDARY() ;
 new $etrap
 if $ztrnlnm("gtm_repl_instance")="" quit 0
 ; Without a journal pool (replication not running) the peek fails: not a secondary then.
 set $etrap="set $ecode="""" zgoto "_$zlevel_":NOPOOL^ZEMOWHRL"
 if $data(^ZEMO(9002086.88))
 quit +$$^%PEEKBYNAME("jnlpool_ctl_struct.upd_disabled")
NOPOOL quit 0
 ;
 ; Marks this job as passing its report on to a secondary (on 1), or no longer (on 0), so
 ; that BUSY leaves it out. The mark lives with the job's staging data. Returns 0.
RELAY(on) ;
 if on set ^ZEMOWHX($job,"relay")=1 quit 0
 kill ^ZEMOWHX($job,"relay")
 quit 0
 ;
 ; Chooses where the job of this process runs: out is the address of one of the replicas in
 ; targets ("address^load" items separated by ",", the load a replica reported), or "" for
 ; this instance. A replica's load counts the jobs of this instance sent to it and not yet
 ; seen there; the least loaded one takes the job, unless this instance runs fewer. The choice
 ; is recorded under a lock, so jobs asked for at once spread over the instances.
ROUTE(targets,out) ;
 new a,b,best,i,least,n,pid,r
 set out=""
 lock +^ZEMOWHJ("route"):5 else  quit -3
 set pid="" for  set pid=$order(^ZEMOWHX(pid)) quit:pid=""  if pid'=$job set r=$get(^ZEMOWHX(pid,"relay")) set:r'=""&(r'=1) n(r)=$get(n(r))+1
 set best="",least=""
 for i=1:1:$length(targets,",") set a=$piece($piece(targets,",",i),"^"),b=+$piece($piece(targets,",",i),"^",2) if a'="" set:$get(n(a))>b b=n(a) if least=""!(b<least) set best=a,least=b
 if best'="",$$BUSY()<least set best=""
 if best'="" set ^ZEMOWHX($job,"relay")=best
 if best="" kill ^ZEMOWHX($job,"relay")
 lock -^ZEMOWHJ("route")
 set out=best
 quit 0
 ;
 ; Returns how many other jobs run on this instance: recorded, not ended, and not passing
 ; their report on to a secondary.
BUSY() ;
 new n,pid
 set n=0,pid=""
 for  set pid=$order(^ZEMOWHJ(pid)) quit:pid=""  if pid'=$job,'$data(^ZEMOWHJ(pid,"status")),'$data(^ZEMOWHX(pid,"relay")) set n=n+1
 quit n
