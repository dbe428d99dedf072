"""A loopback SMTP server with implicit TLS and login, for the mail tests.

Usage: smtp_server.py CERT KEY USER PASSWORD FOLDER [PORT [tls|starttls [HOST]]]

With "starttls" the server listens in plain text, as a submission port does,
and requires STARTTLS before anything else: before the upgrade it offers no
AUTH and answers every command but EHLO, HELO, NOOP, QUIT and STARTTLS with
530.

Listens on HOST, 127.0.0.1 by default (PORT 0 or missing: a free port), prints "ready PORT"
once it accepts connections, and stores every message it receives in FOLDER
as NNNN.msg. A stored message is a list of fields, each written as
"name length\n" + value bytes + "\n":
  mail_from, rcpt (one per recipient), raw, defects, subject, from, to,
  body (the decoded text part), then per attachment attachment_name and
  attachment_data (decoded), or parse_error when the message could not be read.
Files appear complete (written under another name, then renamed).

While a file "hold-quit" exists in the folder above FOLDER, QUIT is never
answered: the server touches "quit-held" there and keeps the connection open
until the client closes it, as a server that accepted the message and then
hung would.

While a file "hold-dot" exists there, the end of a message's data is never
answered: the server stores the message, touches "dot-held" and keeps the
connection open until the client closes it, as a server whose reply to the
final dot is lost would. While a file "refuse-dot" exists there, the end of
the data is answered 554 and nothing is stored.

While a file "size-limit" there holds a number, connections made then
announce it as SIZE in the answer to EHLO and refuse larger messages with
552 (aiosmtpd's own check, at MAIL FROM and at the end of the data);
otherwise they announce aiosmtpd's default. While a file "refuse-larger"
there holds a number, no SIZE is announced and a message larger than it is
refused with 552 at the end of its data, as a server that does not say its
limit would. While a file "take" there holds a number, the server stores that
many more messages (counting the file down) and refuses the end of the data
of any further one with 452, as a server whose storage ran out would.
"""

import asyncio
import email
import email.policy
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword


def field(name, value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    return name.encode("ascii") + b" " + str(len(value)).encode("ascii") + b"\n" + value + b"\n"


def decoded_fields(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    out = []
    defects = [type(d).__name__ for d in message.defects]
    parts = []
    for part in message.walk():
        defects += [type(d).__name__ for d in part.defects]
        if not part.is_multipart():
            parts.append(part)
    out.append(field("defects", " ".join(defects)))
    out.append(field("subject", str(message.get("Subject", ""))))
    out.append(field("from", str(message.get("From", ""))))
    out.append(field("to", str(message.get("To", ""))))
    for part in parts:
        payload = part.get_payload(decode=True)
        if part.get_content_disposition() == "attachment":
            out.append(field("attachment_name", part.get_filename() or ""))
            out.append(field("attachment_data", payload))
        elif part.get_content_type() == "text/plain":
            out.append(field("body", payload.decode(part.get_content_charset() or "ascii")))
    return out


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        above = os.path.dirname(os.path.abspath(folder))
        self.hold_quit = os.path.join(above, "hold-quit")
        self.quit_held = os.path.join(above, "quit-held")
        self.hold_dot = os.path.join(above, "hold-dot")
        self.dot_held = os.path.join(above, "dot-held")
        self.refuse_dot = os.path.join(above, "refuse-dot")
        self.size_limit = os.path.join(above, "size-limit")
        self.refuse_larger = os.path.join(above, "refuse-larger")
        self.take = os.path.join(above, "take")

    def number_in(self, path):
        try:
            with open(path) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def data_size_limit(self):
        if self.number_in(self.refuse_larger) is not None:
            return None
        limit = self.number_in(self.size_limit)
        return limit if limit is not None else 33554432

    async def handle_QUIT(self, server, session, envelope):
        if not os.path.exists(self.hold_quit):
            return MISSING
        with open(self.quit_held, "ab"):
            pass
        # Cancelled when the client closes the connection.
        await asyncio.get_running_loop().create_future()

    async def handle_DATA(self, server, session, envelope):
        if os.path.exists(self.refuse_dot):
            return "554 5.6.0 Message refused"
        raw = envelope.original_content or envelope.content
        larger = self.number_in(self.refuse_larger)
        if larger is not None and len(raw) > larger:
            return "552 5.3.4 Message size exceeds fixed limit"
        left = self.number_in(self.take)
        if left is not None:
            if left <= 0:
                return "452 4.3.1 Insufficient system storage"
            with open(self.take, "w") as f:
                f.write(str(left - 1))
        self.count += 1
        fields = [field("mail_from", envelope.mail_from)]
        fields += [field("rcpt", r) for r in envelope.rcpt_tos]
        fields.append(field("raw", raw))
        try:
            fields += decoded_fields(raw)
        except Exception as error:  # the test reports it
            fields.append(field("parse_error", repr(error)))
        name = os.path.join(self.folder, "%04d" % self.count)
        with open(name + ".tmp", "wb") as f:
            f.write(b"".join(fields))
        os.rename(name + ".tmp", name + ".msg")
        if os.path.exists(self.hold_dot):
            with open(self.dot_held, "ab"):
                pass
            # Cancelled when the client closes the connection.
            await asyncio.get_running_loop().create_future()
        return "250 2.0.0 Ok: queued as Q%04d" % self.count


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode("utf-8")
              and auth_data.password == password.encode("utf-8"))
        # handled=False: aiosmtpd then answers a refusal with 535 itself.
        return AuthResult(success=ok, handled=False)
    return authenticate


async def serve(cert, key, user, password, folder, port, starttls, host):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    recorder = Recorder(folder)
    authenticator = make_authenticator(user, password)

    def factory():
        if starttls:
            return SMTP(recorder, hostname="127.0.0.1", authenticator=authenticator,
                        auth_required=True, auth_require_tls=True, tls_context=context,
                        require_starttls=True, data_size_limit=recorder.data_size_limit())
        # The whole connection is TLS from its first byte; aiosmtpd only counts
        # STARTTLS as encryption, so auth_require_tls would hide AUTH here.
        return SMTP(recorder, hostname="127.0.0.1", authenticator=authenticator,
                    auth_required=True, auth_require_tls=False,
                    data_size_limit=recorder.data_size_limit())

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host=host, port=port,
                                      ssl=None if starttls else context)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    # Login without STARTTLS draws warnings meant for plain servers; this one
    # is TLS throughout, so they would only clutter the test output.
    warnings.filterwarnings("ignore", module="aiosmtpd")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    if len(sys.argv) not in range(6, 10) or (len(sys.argv) >= 8
                                              and sys.argv[7] not in ("tls", "starttls")):
        sys.exit(__doc__)
    cert, key, user, password, folder = sys.argv[1:6]
    port = int(sys.argv[6]) if len(sys.argv) >= 7 else 0
    starttls = len(sys.argv) >= 8 and sys.argv[7] == "starttls"
    host = sys.argv[8] if len(sys.argv) == 9 else "127.0.0.1"
    try:
        asyncio.run(serve(cert, key, user, password, folder, port, starttls, host))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
