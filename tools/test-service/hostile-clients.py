#!/usr/bin/env python3
"""Hostile clients against a running local test service, by hand.

    tools/test-service/hostile-clients.py http://127.0.0.1:PORT/ [--slow 1000] [--burst 5000] ...

Runs, one class of request after another, what a hostile or broken client
sends: request heads trickled in a byte at a time, a burst of real requests
over the connection cap, bodies over the limit, records the service must
refuse, and connections that never say a word. Meanwhile another process
sends a normal request every 50 ms on a new connection and times it, and
a stand-in class (a teacher of its own on a free board of its own, so a
real class beside it is left alone) saves its board every second. It
prints a row per request class: what was sent, what came back, what was
expected and whether it held; then whether the studio's courses and
lessons are as they were. Exit status 0 when every row held.

The service must be the local test service (it mints a teacher's token
through its test route, /_test/session); the demo studio's ids are the
defaults. Only the refusals of the records table are sent, so the studio's
kept state is not changed. Talks to the given address only: run it against
a service on loopback or inside the private network.
"""
import argparse
import asyncio
import http.client
import json
import multiprocessing
import resource
import socket
import statistics
import sys
import time
import urllib.parse
import uuid

DEMO_STUDIO = "00000000-0000-4000-8000-00000000a001"
DEMO_TEACHER = "00000000-0000-4000-8000-00000000d001"
DEMO_READING = "00000000-0000-4000-8000-00000000c001"
DEMO_WRITING = "00000000-0000-4000-8000-00000000c002"
NORMAL_LIMIT_MS = 100.0


class Service:
    def __init__(self, url):
        parsed = urllib.parse.urlsplit(url)
        if parsed.scheme != "http" or not parsed.hostname:
            raise SystemExit("the service address must be http://HOST:PORT/")
        self.host = parsed.hostname
        self.port = parsed.port or 80

    def call(self, method, path, body=None, token=None, headers=None, timeout=30):
        """One request on a connection of its own: (status, body bytes)."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            sent = dict(headers or {})
            if token:
                sent["Authorization"] = "Bearer " + token
            if method != "GET":
                sent.setdefault("Idempotency-Key", str(uuid.uuid4()))
                sent.setdefault("Content-Type", "application/json")
            if isinstance(body, (dict, list)):
                body = json.dumps(body, ensure_ascii=False)
            if isinstance(body, str):
                body = body.encode()
            connection.request(method, path, body=body, headers=sent)
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def mint(self, subject):
        try:
            status, body = self.call("POST", "/_test/session", {"subject": subject})
        except OSError as error:
            raise SystemExit(f"no service answers at {self.host}:{self.port} ({error})")
        if status != 200:
            raise SystemExit(f"the service gave no token for {subject} ({status}): is it the local test service?")
        return json.loads(body)["accessToken"]


def message_of(body):
    try:
        parsed = json.loads(body)
        return parsed.get("message", "") if isinstance(parsed, dict) else ""
    except ValueError:
        return body[:80].decode(errors="replace")


# --- the normal request and the stand-in class, each in a process of its own


def normal_requests(url, token, stop, out):
    """A plain read every 50 ms on a new connection: (phase, ms, status)."""
    service = Service(url)
    while not stop.is_set():
        start = time.monotonic()
        try:
            status, _ = service.call("GET", "/v1/account", token=token, timeout=10)
        except OSError:
            status = 0
        out.put((time.monotonic(), (time.monotonic() - start) * 1000, status))
        time.sleep(0.05)
    out.put(None)


def stand_in_class(url, tenant, stop, out):
    """A teacher of its own saving a growing board every second and reading
    its session between saves: (kind, ms, status)."""
    service = Service(url)
    token = service.mint("hostile-clients-teacher")
    base = f"/v1/tenants/{tenant}/"
    status, body = service.call("POST", base + "free-board", {}, token)
    lesson = json.loads(body)["id"]
    status, body = service.call("GET", base + f"lessons/{lesson}/active-session", token=token)
    session = json.loads(body).get("session")
    if not session:
        status, body = service.call("POST", base + "sessions", {"lessonId": lesson, "policy": {}}, token)
        session = json.loads(body)
    path = base + f"sessions/{session['id']}"
    start = time.monotonic()
    status, body = service.call("POST", path + "/realtime/join", {"deviceId": str(uuid.uuid4()), "takeOver": True}, token)
    out.put(("join", (time.monotonic() - start) * 1000, status))
    if status != 200:
        out.put(None)
        return
    import base64

    identity = json.loads(base64.b64decode(json.loads(body)["identity"]["payload"]))
    connection = identity["connection"]
    strokes = []
    while not stop.is_set():
        strokes.append({"id": str(uuid.uuid4()), "points": [[100 + len(strokes), 200 + p] for p in range(6)]})
        save = {"connectionId": connection["id"], "leaseTerm": connection["leaseTerm"], "checkpoint": {"strokes": strokes}}
        for kind, method, target, payload in (("save", "PUT", path + "/realtime/checkpoint", save), ("read", "GET", path, None)):
            start = time.monotonic()
            try:
                status, _ = service.call(method, target, payload, token, timeout=30)
            except OSError:
                status = 0
            out.put((kind, (time.monotonic() - start) * 1000, status))
        time.sleep(1)
    out.put(None)


# --- the hostile rows


async def slow_heads(service, count, interval, head_seconds):
    """Connections that send one more byte of a request head every `interval`."""
    head = b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 200 + b"\r\n\r\n"
    closed_after = []
    answered = []

    async def one():
        try:
            reader, writer = await asyncio.open_connection(service.host, service.port)
        except OSError:
            return
        first = time.monotonic()
        try:
            for byte in head:
                writer.write(bytes([byte]))
                await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(4096), interval)
                except asyncio.TimeoutError:
                    continue
                if data:
                    answered.append(data.split(b"\r\n", 1)[0].decode(errors="replace"))
                closed_after.append(time.monotonic() - first)
                return
        except OSError:
            closed_after.append(time.monotonic() - first)
        finally:
            writer.close()

    await asyncio.gather(*(one() for _ in range(count)))
    limit = head_seconds + interval + 1
    held = len(closed_after) == count and max(closed_after, default=0) <= limit
    spread = f"{min(closed_after, default=0):.1f}–{max(closed_after, default=0):.1f} s" if closed_after else "—"
    shown = f"closed {len(closed_after)} after {spread}"
    if answered:
        shown += f", {len(answered)} answered first ({answered[0]})"
    return shown, f"each closed within {limit:.0f} s of its first byte", held


async def burst(service, count, timeout):
    """Real requests all at once, more than the connection cap."""
    results = {"200": 0, "503": 0, "other": 0, "closed unanswered": 0, "no connection": 0}
    texts = set()

    async def one():
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(service.host, service.port), timeout)
        except (OSError, asyncio.TimeoutError):
            results["no connection"] += 1
            return
        try:
            writer.write(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            await writer.drain()
            data = await asyncio.wait_for(reader.read(), timeout)
            line = data.split(b"\r\n", 1)[0]
            if not data:
                results["closed unanswered"] += 1
            elif b" 200 " in line:
                results["200"] += 1
            elif b" 503 " in line:
                results["503"] += 1
                texts.add(message_of(data.split(b"\r\n\r\n", 1)[-1]))
            else:
                results["other"] += 1
        except (OSError, asyncio.TimeoutError):
            results["closed unanswered"] += 1
        finally:
            writer.close()

    await asyncio.gather(*(one() for _ in range(count)))
    shown = ", ".join(f"{key} {value}" for key, value in results.items() if value)
    if texts:
        shown += " (“" + "”, “".join(sorted(texts)) + "”)"
    held = results["closed unanswered"] == 0 and results["no connection"] == 0 and results["other"] == 0
    return shown, "every one answered (200, or 503 with a text)", held


async def silent(service, count, idle_seconds):
    """Connections that never send a byte."""
    closed_after = []

    async def one():
        try:
            reader, writer = await asyncio.open_connection(service.host, service.port)
        except OSError:
            return
        start = time.monotonic()
        try:
            await asyncio.wait_for(reader.read(1), idle_seconds + 30)
            closed_after.append(time.monotonic() - start)
        except asyncio.TimeoutError:
            pass  # still open: counted as not closed
        except OSError:
            closed_after.append(time.monotonic() - start)
        finally:
            writer.close()

    await asyncio.gather(*(one() for _ in range(count)))
    limit = idle_seconds + 2
    held = len(closed_after) == count and max(closed_after, default=0) <= limit
    spread = f"{min(closed_after, default=0):.1f}–{max(closed_after, default=0):.1f} s" if closed_after else "—"
    return f"closed {len(closed_after)} after {spread}", f"each closed within {limit:.0f} s", held


def raw_exchange(service, head, body_chunks=(), timeout=10):
    """Sends a head and body pieces on a socket of its own; (first answer line,
    message, ms to the answer, whether the service closed the connection)."""
    sock = socket.create_connection((service.host, service.port), timeout=timeout)
    start = time.monotonic()
    answer = b""
    try:
        sock.sendall(head)
        for chunk in body_chunks:
            try:
                sock.sendall(chunk)
            except OSError:
                break  # refused already, the rest unread
        while b"\r\n\r\n" not in answer:
            data = sock.recv(65536)
            if not data:
                break
            answer += data
        elapsed = (time.monotonic() - start) * 1000
        head_part, _, rest = answer.partition(b"\r\n\r\n")
        length = 0
        for line in head_part.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(rest) < length:
            data = sock.recv(65536)
            if not data:
                break
            rest += data
        try:
            sock.settimeout(2)
            closed = sock.recv(1) == b""
        except (socket.timeout, OSError) as error:
            closed = not isinstance(error, socket.timeout)
        return head_part.split(b"\r\n", 1)[0].decode(errors="replace"), message_of(rest), elapsed, closed
    finally:
        sock.close()


def over_limit_rows(service, token, tenant):
    path = f"/v1/tenants/{tenant}/courses"
    common = (f"POST {path} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {token}\r\n"
              f"Idempotency-Key: {uuid.uuid4()}\r\nContent-Type: application/json\r\n")
    rows = []
    line, message, ms, closed = raw_exchange(service, (common + "Content-Length: 104857600\r\n\r\n").encode(), [b"{" * 65536])
    rows.append(("a body of 100 MiB declared", f"{line} in {ms:.0f} ms, {'closed' if closed else 'kept open'}: {message}",
                 "413 naming the limit, closed", line.split(" ")[1:2] == ["413"] and "上限" in message and closed))
    chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"
    line, message, ms, closed = raw_exchange(service, (common + "Transfer-Encoding: chunked\r\n\r\n").encode(), [chunk] * 160)
    rows.append(("a chunked body past 8 MiB", f"{line} in {ms:.0f} ms, {'closed' if closed else 'kept open'}: {message}",
                 "413 naming the limit, closed", line.split(" ")[1:2] == ["413"] and "上限" in message and closed))
    big_head = f"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: {'a' * 70000}\r\n\r\n".encode()
    line, message, ms, closed = raw_exchange(service, big_head)
    rows.append(("a request head of 70 KB", f"{line}, {'closed' if closed else 'kept open'}: {message}",
                 "431 with a text, closed", line.split(" ")[1:2] == ["431"] and bool(message) and closed))
    return rows


def record_rows(service, token, tenant):
    """The records the service must refuse, each with its own text."""
    base = f"/v1/tenants/{tenant}/"
    course = lambda title, teachers: {"title": title, "teacherIds": teachers}
    invite = lambda email, role: {"email": email, "role": role, "courseId": DEMO_READING}
    lesson = lambda zone, ends: {"courseId": DEMO_READING, "title": "第一课", "startsAt": "2030-01-01T09:00:00+08:00",
                                 "endsAt": ends, "timeZone": zone}
    asset = lambda name: {"courseId": DEMO_READING, "name": name, "kind": "image"}
    change = lambda **members: {"title": "汉字书写", "teacherIds": [DEMO_TEACHER], "status": "active",
                                "expectedVersion": "1", **members}
    role_text = "邀请的身份只能是老师（teacher）或学生（student）"
    address_text = "请输入有效的邮箱地址，例如 name@example.com"
    zone_text = "时区无效，请使用时区数据库中的名称，例如 Asia/Shanghai"
    not_json = "请求内容不是有效的 JSON"
    assets = f"/asset-api/v1/tenants/{tenant}/assets"
    cases = [
        ("an invitation as admin", "POST", base + "invitations", invite("boss@example.com", "admin"), 400, role_text),
        ("an invitation as owner", "POST", base + "invitations", invite("boss@example.com", "owner"), 400, role_text),
        ("an address with markup", "POST", base + "invitations", invite("<b>x</b>%s%n{0}@example.com", "student"), 400,
         address_text),
        ("teachers [1, null, {}]", "POST", base + "courses", course("口语", [1, None, {}]), 400, "老师编号无效"),
        ("teachers [\"not-a-uuid\"]", "POST", base + "courses", course("口语", ["not-a-uuid"]), 400, "只能选择本机构的老师"),
        ("teachers []", "POST", base + "courses", course("口语", []), 400, "课程至少需要一位老师"),
        ("one teacher 10,000 times", "POST", base + "courses", course("口语", [DEMO_TEACHER] * 10000), 400,
         "一门课程最多 20 位老师"),
        ("a course title with a NUL", "POST", base + "courses", course("口\0语", [DEMO_TEACHER]), 400, "课程名称不能包含控制字符"),
        ("a course title with U+202E", "POST", base + "courses", course("口语\u202etxt.exe", [DEMO_TEACHER]), 400,
         "课程名称不能包含改变文字方向的控制字符"),
        ("an upload name with U+202E", "POST", assets, asset("照片\u202egnp.exe"), 422, "素材名称不能包含改变文字方向的控制字符"),
        ("an upload name with U+0085", "POST", assets, asset("桃\u0085花.png"), 422, "素材名称不能包含控制字符"),
        ("a lesson in Mars/Base", "POST", base + "lessons", lesson("Mars/Base", "2030-01-01T10:00:00+08:00"), 400, zone_text),
        ("a lesson of ten years", "POST", base + "lessons", lesson("Asia/Shanghai", "2040-01-01T09:00:00+08:00"), 400,
         "一节课不能超过 24 小时"),
        ("a title as a lone surrogate", "POST", base + "courses", '{"title":"\\ud800","teacherIds":["' + DEMO_TEACHER + '"]}',
         400, not_json),
        ("a course body not JSON", "POST", base + "courses", "title=口语", 400, not_json),
        ("a diagnostics body not JSON", "POST", base + "diagnostics", "name=a.log", 400, not_json),
        ("a change to another id", "PUT", base + f"courses/{DEMO_WRITING}", change(id=DEMO_READING), 400,
         "课程的“id”由服务设定，不能修改"),
        ("a change of a member courses lack", "PUT", base + f"courses/{DEMO_WRITING}", change(owner=DEMO_TEACHER), 400,
         "课程没有“owner”这一项，不能写入"),
        ("a change to status \"deleted\"", "PUT", base + f"courses/{DEMO_WRITING}", change(status="deleted"), 400,
         "课程状态只能是进行中（active）或已归档（archived）"),
    ]
    rows = []
    for name, method, path, body, status, text in cases:
        got, answer = service.call(method, path, body, token)
        message = message_of(answer)
        rows.append((name, f"{got} {message}", f"{status} {text}", got == status and message == text))
    return rows


def kept_lists(service, token, tenant):
    lists = {}
    for name in ("courses", "lessons"):
        status, body = service.call("GET", f"/v1/tenants/{tenant}/{name}", token=token)
        items = json.loads(body).get("items", []) if status == 200 else []
        lists[name] = sorted((item.get("id"), item.get("version"), item.get("status")) for item in items)
    return lists


def drain(queue):
    items = []
    while True:
        item = queue.get()
        if item is None:
            return items
        items.append(item)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("url", help="the service's address, http://HOST:PORT/")
    parser.add_argument("--tenant", default=DEMO_STUDIO, help="the studio the records table writes to (the demo's)")
    parser.add_argument("--teacher", default=DEMO_TEACHER, help="a teacher of that studio (the demo's)")
    parser.add_argument("--slow", type=int, default=1000, help="slow heads at once (1000)")
    parser.add_argument("--slow-interval", type=float, default=2.0, help="seconds between their bytes (2)")
    parser.add_argument("--head-seconds", type=float, default=10.0, help="the service's head limit (10)")
    parser.add_argument("--burst", type=int, default=5000, help="requests of the burst at once (5000)")
    parser.add_argument("--silent", type=int, default=2000, help="silent connections at once (2000)")
    parser.add_argument("--idle-seconds", type=float, default=5.0, help="the service's idle limit (5)")
    parser.add_argument("--no-class", action="store_true", help="run no stand-in class beside the rows")
    options = parser.parse_args()

    wanted = max(options.slow, options.burst, options.silent) + 64
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    if min(wanted, hard) < wanted:
        raise SystemExit(f"this shell allows {hard} open files; fewer connections (--slow, --burst, --silent) fit")

    service = Service(options.url)
    token = service.mint(options.teacher)

    stop = multiprocessing.Event()
    normal_out, class_out = multiprocessing.Queue(), multiprocessing.Queue()
    helpers = [multiprocessing.Process(target=normal_requests, args=(options.url, token, stop, normal_out))]
    if not options.no_class:
        helpers.append(multiprocessing.Process(target=stand_in_class, args=(options.url, options.tenant, stop, class_out)))
    for helper in helpers:
        helper.start()
    # The class is on its board before the studio's lists are taken.
    lesson = [class_out.get(timeout=60)] if not options.no_class else []
    before = kept_lists(service, token, options.tenant)

    rows = []
    spans = []  # (row name, start, end) to sort the normal requests into
    phases = [
        (f"slow heads ({options.slow}, a byte every {options.slow_interval:g} s)",
         lambda: asyncio.run(slow_heads(service, options.slow, options.slow_interval, options.head_seconds))),
        (f"a burst of {options.burst} requests", lambda: asyncio.run(burst(service, options.burst, 60))),
        (f"silent connections ({options.silent})", lambda: asyncio.run(silent(service, options.silent, options.idle_seconds))),
    ]
    for name, run in phases:
        start = time.monotonic()
        shown, expected, held = run()
        spans.append((name, start, time.monotonic()))
        rows.append((name, shown, expected, held))
    start = time.monotonic()
    rows += over_limit_rows(service, token, options.tenant)
    rows += record_rows(service, token, options.tenant)
    spans.append(("bodies and records", start, time.monotonic()))

    stop.set()
    normal = drain(normal_out)
    if not options.no_class and lesson[0][2] == 200:
        lesson += drain(class_out)
    for helper in helpers:
        helper.join()

    for (name, start, end), limit in zip(spans, (NORMAL_LIMIT_MS, None, NORMAL_LIMIT_MS, NORMAL_LIMIT_MS)):
        times = [ms for at, ms, status in normal if start <= at <= end and status == 200]
        failed = [status for at, ms, status in normal if start <= at <= end and status != 200]
        if not times and not failed:
            continue
        shown = f"{len(times)} answered, median {statistics.median(times):.1f} ms, max {max(times):.1f} ms" if times else ""
        if failed:
            shown += f", {len(failed)} failed ({sorted(set(failed))})"
        # A request sent into the burst is one of the burst: it waits its turn
        # in the backlog with the others, and must only be answered.
        expected = f"each under {limit:.0f} ms" if limit else "each answered, in its turn"
        rows.append((f"  a normal request during: {name}", shown, expected,
                     not failed and (limit is None or max(times, default=0) < limit)))
    if not options.no_class:
        for kind in ("save", "read", "join"):
            times = [ms for got, ms, status in lesson if got == kind and status == 200]
            failed = [status for got, ms, status in lesson if got == kind and status != 200]
            if not times and not failed:
                continue
            shown = f"{len(times)} answered, max {max(times, default=0):.0f} ms"
            if failed:
                shown += f", {len(failed)} failed ({sorted(set(failed))})"
            rows.append((f"  the stand-in class's {kind}s", shown, "each answered within a second",
                         not failed and max(times, default=0) < 1000))

    after = kept_lists(service, token, options.tenant)
    status, _ = service.call("GET", "/healthz")
    rows.append(("the studio's courses and lessons", f"{len(after['courses'])} courses, {len(after['lessons'])} lessons",
                 "as before the rows", after == before))
    rows.append(("the service afterwards", f"GET /healthz {status}", "200", status == 200))

    width = max(len(row[0]) for row in rows)
    for name, shown, expected, held in rows:
        print(f"{'ok  ' if held else 'FAIL'} {name:<{width}}  {shown}\n     {'':<{width}}  expected: {expected}")
    return 0 if all(row[3] for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
