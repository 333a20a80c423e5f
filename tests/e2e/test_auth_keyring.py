"""The session token stored from the page lands in the desktop keyring, where secret-tool sees it."""
import json
import subprocess

from harness_bridge import invoke

ENTRY = ["service", "TalvoroProctor", "account", "jwt_token"]


def secret_tool(*args):
    return subprocess.run(["secret-tool", *args], capture_output=True, text=True, timeout=30)


def test_store_from_the_page_leaves_the_keyring_entry(app):
    secret_tool("clear", *ENTRY)
    stored = invoke(app.driver, "store_jwt_token",
                    {"token": "e2e-token", "interviewUuid": "e2e-uuid", "email": "e2e@example.com"})
    assert stored == {"ok": {"message": "JWT token stored successfully", "success": True}}

    lookup = secret_tool("lookup", *ENTRY)
    assert lookup.returncode == 0, lookup.stderr
    record = json.loads(lookup.stdout)
    assert list(record) == ["token", "interview_uuid", "email", "timestamp", "expires_at"]
    assert (record["token"], record["interview_uuid"], record["email"]) == ("e2e-token", "e2e-uuid",
                                                                            "e2e@example.com")

    assert invoke(app.driver, "retrieve_jwt_token") == {"ok": record}
    assert invoke(app.driver, "validate_interview_access", {"token": "e2e-token"}) == {"ok": {
        "is_valid": True, "interview_uuid": "e2e-uuid", "candidate_email": "e2e@example.com",
        "remaining_minutes": 90}}

    assert invoke(app.driver, "clear_auth_data") == {"ok": None}
    assert secret_tool("lookup", *ENTRY).returncode != 0
    assert invoke(app.driver, "retrieve_jwt_token") == {"ok": None}
