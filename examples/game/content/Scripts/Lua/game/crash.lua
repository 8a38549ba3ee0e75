-- What the crash watch collected this boot, logged once when the scripts shut down.
local Crash = {}

function Crash.report()
  local monitor = ExceptionMonitor.Instance
  if not monitor then return end
  if monitor.exceptionDetailCount > 0 then
    Debug.LogWarning(('[game] %d script errors this boot, %d bytes of details kept'):format(
      monitor.exceptionDetailCount, #monitor.exceptionDetailStr))
  end
end

return Crash
