// The web interface's only client of the interview service: sign-in, start and finish, answers, the proctor
// session, alerts and infractions, presigned evidence and video uploads. Failures become result records with
// fixed texts (the evidence-upload operations throw instead). Without a service address, or with a "localhost"
// one, every operation answers a canned result and sends nothing.
//
// The interview token and the Authorization header are never logged.
import type {
  Answer,
  HealthResponse,
  Interview,
  InterviewSessionResponse,
  InterviewUpdates,
  ProctorSessionData,
  ProctorSessionResponse,
  SubmissionResponse,
  SubmitAnswerRequest,
  User,
  ValidationResponse,
} from "../types/interview";
import { generateDeviceFingerprint } from "../utils/deviceFingerprint";
import { httpService } from "./httpService";
import { fail, interviewPath } from "./interviewApiBase";
import { bodyText, errorMessage, statusOf } from "./interviewApiErrors";
import { InterviewApiUploads } from "./interviewApiUploads";
import { mockDelay, mockInterview, mockToken, mockValidatedInterview } from "./interviewMocks";
import { normalizeInterviewData } from "./interviewNormalization";

export { AUTH_FAILURE_WINDOW_MS } from "./interviewApiBase";

const NETWORK_ERROR_TEXT = "Network error. Please check your connection and try again.";

export class InterviewApiService extends InterviewApiUploads {
  // ---- sign-in ------------------------------------------------------------------------------------------

  async requestInterviewSession(accessCode: string, email: string): Promise<InterviewSessionResponse> {
    if (this.mock) return { success: true, token: mockToken() };
    let response: Response;
    try {
      response = await fetch(`${this.baseURL}/api/candidate/interviews/authenticate`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          interview_uuid: accessCode,
          candidate_email: email,
          device_fingerprint: generateDeviceFingerprint(),
        }),
      });
    } catch {
      return fail(NETWORK_ERROR_TEXT);
    }
    const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
    if (response.status === 400) {
      const message = body && typeof body.message === "string" && body.message ? body.message : null;
      return fail(message ?? "Invalid access code. Please check and try again.");
    }
    if (response.status === 404) return fail("Interview not found. Please check your access code.");
    if (response.status === 403) return fail("Interview session expired or access denied.");
    if (body && typeof body.token === "string" && body.token !== "") return { success: true, token: body.token };
    return fail("Failed to create session. Please check your access code.");
  }

  async validateAccessCode(user: User): Promise<ValidationResponse> {
    if (this.mock) {
      await mockDelay(1000);
      if (user.inviteCode.toLowerCase().includes("test")) {
        return { success: true, interview: mockValidatedInterview(user) };
      }
      return fail("Invalid access code. Please check and try again.");
    }
    const session = await this.requestInterviewSession(user.inviteCode, user.email);
    if (!session.success || !session.token) return fail(session.error || "Failed to authenticate with access code.");
    await this.setInterviewToken(session.token, user.inviteCode, user.email);

    try {
      const path = interviewPath(user.inviteCode, "/start");
      let response;
      try {
        response = await this.direct<Record<string, unknown>>("put", path, 0, { data: {} });
      } catch (error) {
        // Started already (an earlier sign-in): the same interview comes from a GET.
        if (statusOf(error) !== 409) throw error;
        response = await this.direct<Record<string, unknown>>("get", path, 0);
      }
      const body = response.data;
      if (body && typeof body === "object" && "interview" in body) {
        const interview = normalizeInterviewData(body);
        return interview ? { success: true, interview } : fail("Invalid interview data received from server.");
      }
      return fail("Invalid interview data received.");
    } catch (error) {
      this.clearInterviewToken();
      switch (statusOf(error)) {
        case 401:
          return fail("Authentication failed. Please check your access code.");
        case 404:
          return fail("Interview not found. Please check your access code.");
        case 403:
          return fail("Access denied. This interview may have expired.");
        default:
          return fail(NETWORK_ERROR_TEXT);
      }
    }
  }

  async getInterview(uuid: string): Promise<Interview | null> {
    if (this.mock) {
      await mockDelay(500);
      return mockInterview(uuid);
    }
    try {
      const { data } = await this.direct<Record<string, unknown>>("get", interviewPath(uuid, "/start"), 0);
      return data && typeof data === "object" && "interview" in data ? normalizeInterviewData(data) : null;
    } catch (error) {
      if (statusOf(error) === 401) this.clearInterviewToken();
      return null;
    }
  }

  // ---- the interview ------------------------------------------------------------------------------------

  async startInterview(uuid: string): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(500).then(() => ({ success: true }));
    try {
      await httpService.put(interviewPath(uuid, "/start"), {}, { headers: this.getHeaders(), retries: 3 });
      return { success: true };
    } catch (error) {
      const status = statusOf(error);
      if (status === 401) return this.handleAuthError(error, "startInterview");
      if (status === 409) return { success: true };
      if (status === 403) return fail(bodyText(error, "message") ?? bodyText(error, "error") ?? "Access denied");
      return fail("Failed to start interview. Please try again.");
    }
  }

  async submitAnswer(answer: Answer): Promise<SubmissionResponse> {
    if (this.mock) {
      const { question_id, content, language, metadata } = answer;
      console.log("[InterviewAPI] Mock answer:", question_id, content.length, language, metadata);
      return mockDelay(300).then(() => ({ success: true }));
    }
    const body: SubmitAnswerRequest = {
      question_id: answer.question_id,
      content: answer.content,
      language: answer.language,
      metadata: answer.metadata,
    };
    return this.wrapped("post", answer.interview_uuid, "/answers", body, 5,
      "Failed to save answer. Please try again.");
  }

  async completeInterview(uuid: string): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(500).then(() => ({ success: true }));
    return this.wrapped("put", uuid, "/finish", {}, 5, "Failed to complete interview. Please try again.");
  }

  async updateInterview(uuid: string, updates: InterviewUpdates): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(300).then(() => ({ success: true }));
    return this.wrapped("put", uuid, "", updates, 3, "Failed to update interview. Please try again.");
  }

  async trackQuestionView(uuid: string, questionId: string): Promise<SubmissionResponse> {
    if (this.mock) return { success: true };
    try {
      await httpService.post(interviewPath(uuid, "/view-question"), { question_id: questionId },
        { headers: this.getHeaders(), retries: 3 });
    } catch (error) {
      if (statusOf(error) === 401) return this.handleAuthError(error);
      console.warn("[InterviewAPI] Question view tracking failed but continuing interview", errorMessage(error));
    }
    return { success: true };
  }

  async submitUnlockRequest(uuid: string, reason: string): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(1000).then(() => ({ success: true }));
    try {
      const options = { headers: this.getHeaders(), retries: 3 };
      await httpService.post(interviewPath(uuid, "/unlock-request"), { reason }, options);
      return { success: true };
    } catch (error) {
      const status = statusOf(error);
      if (status === 401) return this.handleAuthError(error, "submitUnlockRequest");
      if (status === 403) return fail(bodyText(error, "message") ?? bodyText(error, "error") ?? "Access denied");
      return fail(bodyText(error, "error") ?? "Failed to submit unlock request. Please try again.");
    }
  }

  // Through the wrapper, with `retries` attempts; a 401 goes to the policy, anything else is `failure`.
  private async wrapped(
    method: "post" | "put",
    uuid: string,
    rest: string,
    body: unknown,
    retries: number,
    failure: string,
  ): Promise<SubmissionResponse> {
    try {
      await httpService[method](interviewPath(uuid, rest), body, { headers: this.getHeaders(), retries });
      return { success: true };
    } catch (error) {
      return statusOf(error) === 401 ? this.handleAuthError(error) : fail(failure);
    }
  }

  // ---- proctoring ---------------------------------------------------------------------------------------

  async createProctorSession(uuid: string, sessionData: ProctorSessionData = {}): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(500).then(() => ({ success: true, sessionId: `mock-session-${Date.now()}` }));
    const body = {
      security_events: sessionData.security_events ?? [],
      screen_resolution: `${screen.width}x${screen.height}`,
      device_info: navigator.userAgent,
      browser_info: navigator.userAgent,
      is_active: true,
      ...sessionData,
    };
    try {
      const path = interviewPath(uuid, "/proctor");
      const { data } = await this.direct<{ session_id?: string }>("post", path, 30000, { data: body });
      return { success: true, sessionId: data?.session_id };
    } catch (error) {
      return statusOf(error) === 401 ? this.handleAuthError(error) : fail("Failed to create monitoring session.");
    }
  }

  async updateProctorSession(uuid: string, updates: ProctorSessionData): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(200).then(() => ({ success: true }));
    try {
      await this.direct("put", interviewPath(uuid, "/proctor"), 30000, { data: updates });
      return { success: true };
    } catch (error) {
      return statusOf(error) === 401 ? this.handleAuthError(error) : fail("Failed to update monitoring session.");
    }
  }

  async getProctorSession(uuid: string): Promise<ProctorSessionResponse> {
    if (this.mock) {
      await mockDelay(300);
      const session = { session_id: `mock-session-${Date.now()}`, is_active: true, security_events: [] };
      return { success: true, session };
    }
    try {
      const { data } = await this.direct("get", interviewPath(uuid, "/proctor"), 15000);
      return { success: true, session: data };
    } catch (error) {
      const status = statusOf(error);
      if (status === 401) {
        this.clearInterviewToken();
        return fail("Session expired. Please restart the interview.");
      }
      return fail(status === 404 ? "Proctor session not found." : "Failed to retrieve proctor session.");
    }
  }

  uploadProctorData(uuid: string, data: ProctorSessionData): Promise<SubmissionResponse> {
    return data.isUpdate ? this.updateProctorSession(uuid, data) : this.createProctorSession(uuid, data);
  }

  async sendSecurityAlert(uuid: string, sessionId: string, event: unknown): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(100).then(() => ({ success: true }));
    const body = { interview_uuid: uuid, session_id: sessionId, event, timestamp: new Date().toISOString() };
    try {
      await this.direct("post", "/api/candidate/proctor/alert", 15000, { data: body });
      return { success: true };
    } catch (error) {
      return statusOf(error) === 401 ? this.handleAuthError(error) : fail("Failed to send security alert.");
    }
  }

  async healthCheck(): Promise<HealthResponse> {
    if (this.mock) return { success: true, status: "mock" };
    try {
      const headers = this.getHeaders(false);
      const { data } = await this.direct<{ status?: string }>("get", "/health", 5000, { headers });
      return { success: true, status: data?.status || "healthy" };
    } catch {
      return fail("Service unavailable");
    }
  }
}

export const interviewApiService = new InterviewApiService();
