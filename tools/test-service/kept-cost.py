#!/usr/bin/env python3
# What a request costs the test service that keeps its state (--state), next
# to the same program holding it in memory: the time per read and per write
# against a service holding a realistic state (LESSONS lessons, default 300,
# and a class whose board checkpoint is about BOARD bytes, default 2 MB).
# Each LABEL=PROGRAM runs both ways in turn, so two builds compare in one run:
#   tools/test-service/kept-cost.py before=/tmp/old/quro-test-service \
#       after=build-release/tools/test-service/quro-test-service
import http.client, json, os, subprocess, sys, tempfile, time, statistics

def start(binary, state):
    flags = [binary, "--method=email", "--development-only=false", "--port", "0"]
    if state: flags += ["--state", state]
    p = subprocess.Popen(flags, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    line = p.stdout.readline().decode()
    port = int(line.strip().rsplit(":", 1)[1].rstrip("/"))
    return p, port

class C:
    def __init__(self, port): self.c = http.client.HTTPConnection("127.0.0.1", port); self.k = 0
    def req(self, method, path, body=None, token=None):
        h = {}
        if body is not None: h["Content-Type"] = "application/json"; body = json.dumps(body)
        if token: h["Authorization"] = "Bearer " + token
        if method in ("POST", "PUT") and not path.startswith("/v1/auth/"):
            self.k += 1; h["Idempotency-Key"] = "bench-%d" % self.k
        self.c.request(method, path, body=body, headers=h)
        r = self.c.getresponse(); data = r.read()
        return r.status, (json.loads(data) if data else None)

def populate(c, lessons, board_bytes):
    _, ch = c.req("POST", "/v1/auth/email/code", {"email": "t@example.test"})
    _, tok = c.req("POST", "/v1/auth/email/verify", {"email": "t@example.test", "challenge": ch["challenge"], "code": "246810"})
    t = tok["accessToken"]
    _, acc = c.req("GET", "/v1/account", token=t)
    uid = acc["user"]["id"]
    _, ten = c.req("POST", "/v1/account/bootstrap", {"name": "S", "homeRegion": "cn"}, t)
    base = "/v1/tenants/%s/" % ten["id"]
    _, course = c.req("POST", base + "courses", {"title": "C", "teacherIds": [uid]}, t)
    lesson = None
    for i in range(lessons):
        day = 1 + i % 28; month = 1 + (i // 28) % 12
        s, l = c.req("POST", base + "lessons", {"courseId": course["id"], "title": "第%d课" % i,
             "startsAt": "2030-%02d-%02dT08:00:00Z" % (month, day), "endsAt": "2030-%02d-%02dT08:45:00Z" % (month, day),
             "timeZone": "Asia/Shanghai"}, t)
        assert s in (200, 201), (s, l)
        lesson = lesson or l["id"]
    _, sess = c.req("POST", base + "sessions", {"lessonId": lesson, "policy": {}}, t)
    sid = sess["id"]
    s, j = c.req("POST", base + "sessions/%s/realtime/join" % sid, {"deviceId": "d1", "takeOver": True}, t)
    strokes = []
    n = board_bytes // 200
    for i in range(n): strokes.append({"id": "s%d" % i, "points": list(range(i % 7, i % 7 + 30))})
    board = {"session": {"status": "live"}, "strokes": strokes}
    s, _ = c.req("PUT", base + "sessions/%s/realtime/checkpoint" % sid, {"connectionId": "c-1", "leaseTerm": "1", "checkpoint": board}, t)
    assert s == 200, s
    return t, base, sid

def timed(n, f):
    xs = []
    for _ in range(n):
        a = time.perf_counter(); f(); xs.append(time.perf_counter() - a)
    return statistics.median(xs) * 1000, statistics.mean(xs) * 1000

def run(label, binary, state, lessons, board):
    folder = tempfile.mkdtemp()
    p, port = start(binary, os.path.join(folder, "s.sqlite") if state else None)
    try:
        c = C(port)
        t, base, sid = populate(c, lessons, board)
        g = timed(200, lambda: c.req("GET", "/v1/account", token=t))
        gc = timed(50, lambda: c.req("GET", base + "sessions/%s/stage" % sid, token=t))
        w = timed(100, lambda: c.req("POST", "/v1/records", {"note": "x"}, t))
        lv = timed(30, lambda: c.req("POST", base + "sessions/%s/realtime/leave" % sid, {"connectionId": "c-x", "leaseTerm": "1"}, t))
        print("%-22s GET account med %.2f ms | GET stage med %.2f | POST record med %.2f mean %.2f | POST class leave med %.2f" % (label, g[0], gc[0], w[0], w[1], lv[0]), flush=True)
    finally:
        p.terminate(); p.wait()

if __name__ == "__main__":
    lessons = int(os.environ.get("LESSONS", "300")); board = int(os.environ.get("BOARD", "2000000"))
    print("state: %d lessons, checkpoint ~%d bytes" % (lessons, board))
    for arg in sys.argv[1:]:
        label, binary = arg.split("=", 1)
        run(label + " memory", binary, False, lessons, board)
        run(label + " --state", binary, True, lessons, board)
