#!/usr/bin/env python3
"""The speed of collecting day files with the shipped rsyslog configurations.

One rsyslogd as the node and one as the collector on 127.0.0.1 (deploy/rsyslog, settings in
the environment), fed by 8 logging processes of the tool (`tarvo-eventlog log -`):

  throughput  each process logs RECORDS records as fast as it can; the local rate (records
              over the time the writers took) and the collector's (records over the time
              until the copy is whole), and their ratio
  delay       the processes log RATE records/s together for SECONDS; the copy is polled every
              millisecond, and each record's delay from its write to its line on the collector
              is taken from the write time it carries; median and 99th percentile
  steady      (with --steady R1,R2,...) the processes log R records/s together for
              STEADY_SECONDS, for each R; the copy's whole part is compared with the node's file
              every 100 ms: how far the copy is behind (the time since the node's file had the
              length of the copy's whole part) at most and at the end. R is kept up with when
              the copy is never more than 1 s behind.

The receiving ends write side by side, each line at its place: a copy may have lines past room
still to be filled. Only its whole part counts as copied, from its start up to its first zero
byte (no record of the bench has one).

With --sealing INTERVAL every run is made twice, side by side: once as above, once with the
collector sealing its copies (`tarvo-eventlog seal --setup --interval INTERVAL`, the state given
to the receiving ends through TARVO_SEAL_STATE).

  collect_bench.py BINDIR [--records N] [--rate R] [--seconds S]
                   [--steady R1,R2,...] [--steady-seconds S] [--only steady]
                   [--sealing INTERVAL]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROCESSES = 8


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def settings(path):
    """The KEY=VALUE lines of a shipped settings file (deploy/rsyslog/*.env)."""
    pairs = {}
    with open(path) as lines:
        for line in lines:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                pairs[key] = value
    return pairs


def start(conf, env, pidfile, log):
    """An rsyslogd with a shipped configuration and the settings of its shipped .env file,
    those given in env in their place."""
    rsyslogd = shutil.which("rsyslogd") or "/usr/sbin/rsyslogd"
    shipped = settings(conf[:-len(".conf")] + ".env")
    return subprocess.Popen([rsyslogd, "-n", "-f", conf, "-i", pidfile],
                            env={**os.environ, **shipped, **env}, stdout=log, stderr=log)


def wait_listening(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("the collector does not listen on port %d" % port)


def writers(tool, alm):
    env = {**os.environ, "TARVO_ALMPATH": alm, "TARVO_LOCPATH": alm}
    return [subprocess.Popen([tool, "log", "-"], stdin=subprocess.PIPE, env=env)
            for _ in range(PROCESSES)]


def day_file(alm):
    names = [n for n in os.listdir(alm) if n.endswith(".EVT")]
    return names[0] if names else None


class WholePart:
    """How much of a copy stands whole from its start. The receiving ends write each line where
    it belongs, side by side: a line that came early stands past a run of zero bytes that the
    lines before it are still to fill, and the copy's size runs ahead of what it holds."""

    def __init__(self, path):
        self.path = path
        self.whole = 0

    def read(self):
        """The bytes that became whole since the last call."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self.whole)
                data = f.read()
        except FileNotFoundError:
            return b""
        hole = data.find(b"\0")
        if hole >= 0:
            data = data[:hole]
        self.whole += len(data)
        return data


def wait_copy(alm, copies, seconds):
    end = time.time() + seconds
    name = day_file(alm)
    size = os.path.getsize(os.path.join(alm, name))
    copy = WholePart(os.path.join(copies, name))
    while time.time() < end:
        copy.read()
        if copy.whole >= size:
            return time.time()
        time.sleep(0.005)
    sys.exit("the copy does not catch up within %d s" % seconds)


def throughput(tool, alm, copies, records):
    procs = writers(tool, alm)
    lines = [("".join("R%d-%d\n" % (p, i) for i in range(records))).encode()
             for p in range(PROCESSES)]
    began = time.time()
    for proc, text in zip(procs, lines):
        proc.stdin.write(text)
        proc.stdin.close()
    for proc in procs:
        proc.wait()
    written = time.time()
    copied = wait_copy(alm, copies, 600)
    total = records * PROCESSES
    local = total / (written - began)
    collected = total / (copied - began)
    print("throughput: %d records from %d processes; written locally at %.0f records/s, "
          "the copy whole at %.0f records/s (%.2f of the local rate), %.2f s behind at the end"
          % (total, PROCESSES, local, collected, collected / local, copied - written))


def delay(tool, alm, copies, rate, seconds):
    procs = writers(tool, alm)
    delays = []
    copy = None
    pending = b""
    interval = PROCESSES / rate
    began = time.time()
    next_send = began
    sent = 0
    total = int(rate * seconds)

    def poll():
        nonlocal copy, pending
        if copy is None:
            name = day_file(alm)
            if name is None:
                return
            copy = WholePart(os.path.join(copies, name))
        data = copy.read()
        now = time.time_ns()
        pending += data
        *complete, pending = pending.split(b"\n")
        for line in complete:
            at = line.find(b" D")
            if at >= 0:
                stamp = line[at + 2:].split(b"-")[0]
                if stamp.isdigit():
                    delays.append((now - int(stamp)) / 1e6)

    while sent < total:
        now = time.time()
        if now >= next_send:
            stamp = time.time_ns()
            for p, proc in enumerate(procs):
                proc.stdin.write(b"D%d-%d\n" % (stamp, p))
                proc.stdin.flush()
            sent += PROCESSES
            next_send += interval
        else:
            poll()
            time.sleep(0.001)
    for proc in procs:
        proc.stdin.close()
        proc.wait()
    end = time.time() + 60
    while len(delays) < sent and time.time() < end:
        poll()
        time.sleep(0.001)
    delays.sort()
    if len(delays) < sent:
        sys.exit("delay: only %d of %d records arrived" % (len(delays), sent))
    print("delay at %d records/s for %d s (%d records, sent at %.0f records/s): median %.1f ms, "
          "99th percentile %.1f ms, largest %.1f ms"
          % (rate, seconds, sent, sent / (time.time() - began), delays[len(delays) // 2],
             delays[int(len(delays) * 0.99)], delays[-1]))


def steady(tool, alm, copies, rate, seconds):
    procs = writers(tool, alm)
    batch = 100  # records per process and send: the pace is kept in steps of 800 records
    interval = PROCESSES * batch / rate
    began = time.time()
    done = threading.Event()
    watched = {"worst": 0.0, "behind": 0.0}

    # The copy is watched on a thread of its own, so that a send held up by a busy writer does
    # not hold up the watch too.
    def watch():
        samples = []  # (time, size of the node's file)
        copy = None
        while not done.wait(0.1):
            name = day_file(alm)
            if name is None:
                continue
            now = time.time()
            samples.append((now, os.path.getsize(os.path.join(alm, name))))
            copy = copy or WholePart(os.path.join(copies, name))
            copy.read()
            have = copy.whole
            # The copy is as far behind as the node's file was when it had this size.
            reached = next((t for t, size in samples if size > have), now)
            watched["behind"] = now - reached
            watched["worst"] = max(watched["worst"], watched["behind"])

    watcher = threading.Thread(target=watch)
    watcher.start()
    next_send = began
    sent = 0
    while time.time() - began < seconds:
        for p, proc in enumerate(procs):
            proc.stdin.write(b"".join(b"S%d-%d\n" % (p, sent + i) for i in range(batch)))
            proc.stdin.flush()
        sent += batch
        next_send += interval
        time.sleep(max(0.0, next_send - time.time()))
    written = time.time()
    done.set()
    watcher.join()
    for proc in procs:
        proc.stdin.close()
        proc.wait()
    total = sent * PROCESSES
    print("steady at %d records/s for %d s (%d records, written at %.0f records/s): the copy "
          "at most %.2f s behind, %.2f s at the end: %s"
          % (rate, seconds, total, total / (written - began), watched["worst"],
             watched["behind"], "kept up" if watched["worst"] <= 1.0 else "fell behind"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bindir")
    parser.add_argument("--records", type=int, default=50000)
    parser.add_argument("--rate", type=int, default=10000)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--steady", default="")
    parser.add_argument("--steady-seconds", type=int, default=60)
    parser.add_argument("--only", choices=["steady"])
    parser.add_argument("--sealing", default="")
    args = parser.parse_args()
    tool = os.path.join(os.path.abspath(args.bindir), "tarvo-eventlog")
    scratch = tempfile.mkdtemp(prefix="tarvo-collect-bench.")
    daemons = []
    try:
        runs = [] if args.only else [
            ("throughput", lambda a, c: throughput(tool, a, c, args.records)),
            ("delay", lambda a, c: delay(tool, a, c, args.rate, args.seconds))]
        for rate in (int(r) for r in args.steady.split(",") if r):
            runs.append(("steady-%d" % rate,
                         lambda a, c, rate=rate: steady(tool, a, c, rate, args.steady_seconds)))
        sealings = ["", args.sealing] if args.sealing else [""]
        for (run, measure), sealing in ((r, s) for r in runs for s in sealings):
            top = os.path.join(scratch, run + ("-sealed" if sealing else ""))
            alm, nwork, cwork, base = (os.path.join(top, d) for d in ("alm", "nw", "cw", "base"))
            for d in (alm, nwork, cwork, base):
                os.makedirs(d)
            state = ""
            if sealing:
                state = os.path.join(top, "seal.state")
                subprocess.run([tool, "seal", "--setup", "--interval", sealing, "--state", state],
                               check=True, stdout=subprocess.DEVNULL)
            if args.sealing:
                print("sealing %s:" % ("on, every " + sealing if sealing else "off"), flush=True)
            port = free_port()
            log = open(os.path.join(top, "rsyslogd.log"), "ab")
            daemons.append(start(os.path.join(ROOT, "deploy/rsyslog/collector.conf"),
                                 {"TARVO_RELP_ADDRESS": "127.0.0.1",
                                  "TARVO_RELP_PORT": str(port), "TARVO_COLLECT_BASE": base,
                                  "TARVO_RSYSLOG_WORKDIR": cwork, "TARVO_EVENTLOG_TOOL": tool,
                                  "TARVO_SEAL_STATE": state},
                                 os.path.join(top, "c.pid"), log))
            wait_listening(port)
            daemons.append(start(os.path.join(ROOT, "deploy/rsyslog/node.conf"),
                                 {"TARVO_ALMPATH": alm, "TARVO_NODE_NAME": "bench",
                                  "TARVO_COLLECTOR": "127.0.0.1", "TARVO_RELP_PORT": str(port),
                                  "TARVO_RSYSLOG_WORKDIR": nwork},
                                 os.path.join(top, "n.pid"), log))
            time.sleep(0.5)
            measure(alm, os.path.join(base, "bench"))
            for d in daemons:
                d.send_signal(signal.SIGTERM)
                d.wait(30)
            daemons = []
    finally:
        for d in daemons:
            d.kill()
            d.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
