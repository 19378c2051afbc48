"""The SMTP server of the mail tests: aiosmtpd on a port of loopback that the
system chooses.

    /usr/bin/python3 smtpserver.py DIR [REFUSED,...]

Prints the port on its first line (or "no-aiosmtpd" and exits 3 when the
module is missing), then serves until it is ended. Each message it accepts
is kept as DIR/N.eml (the bytes between DATA and the final dot, the dot
transparency undone) and DIR/N.env (MAIL FROM, then each RCPT TO, a line
each), N counting from 1; N.env is written last. Recipients named in
REFUSED are answered 550.
"""
import asyncio
import os
import sys

try:
    from aiosmtpd.smtp import SMTP
except ImportError:
    print("no-aiosmtpd", flush=True)
    sys.exit(3)

out_dir = sys.argv[1]
refused = {a for a in (sys.argv[2] if len(sys.argv) > 2 else "").split(",") if a}


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(out_dir, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env.part", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        os.rename(base + ".env.part", base + ".env")
        return "250 Message accepted for delivery"


async def main():
    handler = Handler()
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, decode_data=False, hostname="smtp.kvtest.example"),
        host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
