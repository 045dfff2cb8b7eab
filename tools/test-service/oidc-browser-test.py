#!/usr/bin/env python3
"""The scripted browser of the sign-in provider check.

Reads one JSON object {"url": authorization address, "role": "owner" or
"student"} on standard input, fills the test service's sign-in form for that
test user (the "login_user" parameter) and follows the provider's redirect to
the client's loopback callback, as a browser would. Exits 0 once the callback
answered 200, 1 otherwise. Talks only to loopback addresses.
"""
import json
import sys
import urllib.parse
import urllib.request


def loopback(address):
    host = urllib.parse.urlsplit(address).hostname
    return host in ("127.0.0.1", "localhost", "::1")


class LoopbackRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if not loopback(newurl):
            raise urllib.error.URLError("redirect away from this machine")
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def main():
    try:
        request = json.loads(sys.stdin.read())
        address, role = request["url"], request["role"]
    except (ValueError, KeyError, TypeError):
        return 1
    if role not in ("owner", "student") or not loopback(address):
        return 1
    separator = "&" if urllib.parse.urlsplit(address).query else "?"
    form = address + separator + urllib.parse.urlencode({"login_user": role})
    # Loopback only: no proxy of the environment may stand in between.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), LoopbackRedirects())
    try:
        with opener.open(form, timeout=30) as answer:
            return 0 if answer.status == 200 else 1
    except (urllib.error.URLError, OSError):
        return 1


if __name__ == "__main__":
    sys.exit(main())
