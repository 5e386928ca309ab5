' A tour of the objects, against the simulated phone: scripts/demo
Option Explicit

Dim host, root
Set host = CreateObject("ZvSimulator.Host")

' Wine's cscript says nothing of an error that a script leaves unhandled.
On Error Resume Next
Tour
If Err.Number <> 0 Then
    WScript.Echo "Error 0x" & Hex(Err.Number) & ": " & Err.Description
    WScript.Quit 1
End If

Sub Tour
    ShowSim
    ShowSms
End Sub

' In a real host, the host makes the objects and connects them.
Function Connected(progId)
    Dim created
    Set created = CreateObject(progId)
    host.Attach created
    Set Connected = created
End Function

Sub ShowSim
    Dim sim
    Set sim = Connected("ZvCallControl.Sim")
    WScript.Echo "IMSI: " & sim.ReadImsi()
End Sub

' The simulated phone also hands the message back as a received one. A script sees no events: they come on the
' object's own thread, which a script engine cannot take.
Sub ShowSms
    Dim root, sms
    Set root = Connected("ZvCallControl.CallControl")
    Set sms = root.Sms
    sms.SendSmsMessage "Hello from the tour", "+358401234567", "+358405202000", 0
    WScript.Echo "Short message sent"
    sms.DeleteSmsMessage 0
    sms.DeleteSmsMessage 1
    WScript.Echo "Short messages deleted, in the SMS memory and in the message storage"
End Sub
