// Step 0, the set-up: a fresh permission check each time the step is entered, the once-per-machine
// permissions explanation, and the stored drafts of this interview, which the question view offers back.
import { useEffect, type MutableRefObject } from "react";
import {
  acknowledgePermissionsExplanation,
  needsPermissionsExplanation,
} from "../../components/PermissionSetup/PermissionsExplanationModal";
import type { DraftAnswer } from "../../services/AutoSaveService";
import { messageOf } from "../../utils/errorMessage";
import { TAG, type PageContext } from "./pageContext";

export async function runPermissionCheck(ctx: PageContext): Promise<void> {
  const { page } = ctx;
  page.update({ permissionCheckLoading: true, initialPermissionCheckDone: false });
  try {
    const summary = await ctx.services.permissions.checkAllPermissions(true);
    page.update({ permissionSummary: summary });
  } catch (error) {
    console.error(`${TAG} ❌ Permission check failed:`, messageOf(error));
  } finally {
    page.update({ permissionCheckLoading: false, initialPermissionCheckDone: true });
  }
}

export function loadDrafts(ctx: PageContext, interviewUuid: string): void {
  let drafts: DraftAnswer[] = [];
  try {
    drafts = ctx.services.autoSave.getAllDrafts(interviewUuid);
  } catch (error) {
    console.error(`${TAG} ❌ Could not read the stored drafts:`, messageOf(error));
  }
  if (drafts.length === 0) return;
  const byQuestion: Record<string, DraftAnswer> = {};
  for (const draft of drafts) byQuestion[draft.questionId] = draft;
  console.log(`${TAG} Restored ${drafts.length} draft(s)`);
  ctx.page.update((s) => ({ draftAnswers: { ...s.draftAnswers, ...byQuestion } }));
}

export function acknowledgeExplanation(ctx: PageContext): void {
  acknowledgePermissionsExplanation();
  ctx.page.update({ showPermissionsExplanation: false });
}

export function useSetupStep(ctx: MutableRefObject<PageContext>, onSetupStep: boolean, interviewUuid: string | null) {
  useEffect(() => {
    if (onSetupStep) void runPermissionCheck(ctx.current);
  }, [ctx, onSetupStep]);

  useEffect(() => {
    if (interviewUuid && needsPermissionsExplanation()) ctx.current.page.update({ showPermissionsExplanation: true });
  }, [ctx, interviewUuid]);

  useEffect(() => {
    if (onSetupStep && interviewUuid) loadDrafts(ctx.current, interviewUuid);
  }, [ctx, onSetupStep, interviewUuid]);
}
