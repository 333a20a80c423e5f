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


def test_interview_code_from_the_real_command_line_and_environment(app_factory):
    # The program's own argv, whatever the toolkit's option parsing leaves of it.
    started = app_factory(args=["--verbose-x", "--interview-code=E2E-7=rest", "--interview-code=LATER"],
                          env={"INTERVIEW_CODE": ""})
    assert invoke(started.driver, "get_auto_interview_code") == {"ok": "E2E-7"}
    started.quit()

    started = app_factory(args=["--interview-code=FROM-ARG"], env={"INTERVIEW_CODE": " ENV code "})
    assert invoke(started.driver, "get_auto_interview_code") == {"ok": " ENV code "}
    started.quit()

    started = app_factory(args=["--interview-code", "NEXT"], env={"INTERVIEW_CODE": None})
    assert invoke(started.driver, "get_auto_interview_code") == {"ok": None}
