// The one way the interface raises a desktop notification.

import { isPermissionGranted, requestPermission, sendNotification } from "./services";

// True when the notification was handed to the desktop. Never throws: a refused permission or a
// failing notification service only means the founder is not told this way.
export async function showOsNotification(title: string, body: string): Promise<boolean> {
  try {
    const decided = typeof Notification === "undefined" ? "default" : Notification.permission;
    let allowed = decided === "default" ? await isPermissionGranted() : decided === "granted";
    if (!allowed) allowed = (await requestPermission()) === "granted";
    if (!allowed) return false;
    await sendNotification({ title, body });
    return true;
  } catch {
    return false;
  }
}
