-_Pragma
_Pragma

