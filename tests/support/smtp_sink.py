"""An aiosmtpd handler for the mail tests: files every message it takes.

    python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtp_sink.Sink DIR [REFUSED...]

For message N, in DIR: N.eml, the message as it came; N.hdr, each header
field as Python's own mail parser reads it ("Name: value", decoded, a
newline inside a value written as \\n); N.body, the decoded text with LF line ends; N.bad,
what the parser found wrong, one defect a line; N.env last, once the others
are complete: MAIL FROM, then each RCPT TO, one a line. Recipients named
after DIR are refused with 550.
"""
import email
import email.policy
import os


class Sink:
    def __init__(self, directory, refused=()):
        self.directory = directory
        self.refused = {r.lower() for r in refused}
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if not args:
            parser.error("Sink wants the directory for the messages")
        return cls(args[0], args[1:])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: no such user here" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        raw = envelope.original_content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        defects = [repr(d) for d in message.defects]
        with open(base + ".hdr", "w", encoding="utf-8") as f:
            for name, value in message.items():
                defects += ["%s: %r" % (name, d) for d in getattr(value, "defects", ())]
                f.write("%s: %s\n" % (name, str(value).replace("\n", "\\n")))
        try:
            body = message.get_content()
        except Exception as e:  # the test reads it as a defect
            body = ""
            defects.append("body: %r" % e)
        with open(base + ".body", "w", encoding="utf-8", newline="") as f:
            f.write(body.replace("\r\n", "\n"))
        with open(base + ".bad", "w", encoding="utf-8") as f:
            f.writelines(d + "\n" for d in defects)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            f.write(envelope.mail_from + "\n")
            f.writelines(r + "\n" for r in envelope.rcpt_tos)
        os.rename(base + ".tmp", base + ".env")
        return "250 OK"
